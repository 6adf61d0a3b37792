// The agent folder stands alone: a copy of it needs nothing from the machine beyond the
// system's base libraries (the C and C++ run-times and the loader).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"

namespace edr_host_test {
namespace {

namespace fs = std::filesystem;

// What a machine without any of the project's packages still has. The sanitizer run-times
// come with the compiler of a test build.
const std::regex kBaseLibrary(
    R"(^(ld-linux[^ ]*|linux-vdso\.so.*|lib(c|m|mvec|dl|pthread|rt)\.so\..*|libstdc\+\+\.so\..*)"
    R"(|libgcc_s\.so\..*|lib(a|l|t|ub)san\.so\..*)$)");

bool IsElf(const fs::path& file) {
  const std::string head = edr_test::ReadFileBytes(file.string()).substr(0, 4);
  return head ==
         "\x7f"
         "ELF";
}

std::vector<std::string> ElfFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && IsElf(entry.path())) files.push_back(entry.path().string());
  }
  return files;
}

// One dependency as ldd resolves it: "name => path (address)" or "name => not found".
struct Dependency {
  std::string name;
  std::string path;  // empty when not found
};

std::vector<Dependency> DependenciesOf(const std::string& file) {
  const RunResult ldd = RunProgram("ldd", {file});
  EXPECT_EQ(ldd.exit_status, 0) << file << ": " << ldd.err;
  std::vector<Dependency> found;
  std::istringstream lines(ldd.out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t arrow = line.find(" => ");
    if (arrow == std::string::npos) continue;  // the loader itself and the vDSO
    Dependency dependency;
    dependency.name = line.substr(line.find_first_not_of(" \t"), arrow);
    dependency.name = dependency.name.substr(0, dependency.name.find(' '));
    const std::string rest = line.substr(arrow + 4);
    if (rest.rfind("not found", 0) != 0) dependency.path = rest.substr(0, rest.rfind(" ("));
    found.push_back(dependency);
  }
  return found;
}

// The real folders of the base libraries the copy's binaries use, and those libraries.
struct BaseLibraries {
  std::set<std::string> folders;
  std::set<std::string> files;
};

BaseLibraries BaseLibrariesOf(const std::vector<std::string>& binaries) {
  BaseLibraries base;
  for (const std::string& binary : binaries) {
    for (const Dependency& dependency : DependenciesOf(binary)) {
      if (dependency.path.empty() || !std::regex_match(dependency.name, kBaseLibrary)) continue;
      base.files.insert(dependency.path);
      base.folders.insert(fs::canonical(dependency.path).parent_path().string());
    }
  }
  // The loader that the programs name by its absolute path.
  for (const char* loader : {"/lib64/ld-linux-x86-64.so.2", "/lib/ld-linux-aarch64.so.1"}) {
    if (fs::exists(loader)) base.files.insert(loader);
  }
  return base;
}

TEST(StandaloneAgentFolder, EveryDependencyIsInsideTheCopyOrABaseLibrary) {
  const AgentCopy agent;
  const std::vector<std::string> binaries = ElfFilesIn(agent.folder());
  // edrhost, the store and base libraries, the platform library, the plug-in, and copies of
  // SQLite, JsonCpp, TinyXML and libcrypto.
  EXPECT_GE(binaries.size(), 9u);
  for (const std::string& binary : binaries) {
    for (const Dependency& dependency : DependenciesOf(binary)) {
      EXPECT_FALSE(dependency.path.empty())
          << binary << " needs " << dependency.name << ", which is nowhere to be found";
      const bool inside = dependency.path.rfind(agent.folder() + "/", 0) == 0;
      EXPECT_TRUE(inside || std::regex_match(dependency.name, kBaseLibrary))
          << binary << " needs " << dependency.name << " from " << dependency.path
          << ", outside the agent folder";
    }
  }
}

// Runs ARGS in a mount namespace of its own where the system's library folder holds only the
// base libraries: a bind mount of a folder with copies of them over it. Needs unshare(1) and
// user namespaces; `skip` gets the reason when these are not to be had.
RunResult RunWithOnlyBaseLibraries(const AgentCopy& agent, const std::vector<std::string>& args,
                                   std::string* skip) {
  const BaseLibraries base = BaseLibrariesOf(ElfFilesIn(agent.folder()));
  std::vector<std::string> command = {"-rm", "sh", "-c",
                                      // mount needs libraries of its own: every mount comes
                                      // first, then the shell's exec, which needs only libc.
                                      "set -e; while [ \"$1\" != -- ]; do mount --bind \"$1\" "
                                      "\"$2\"; shift 2; done; shift; exec \"$@\"",
                                      "sh"};
  int index = 0;
  for (const std::string& folder : base.folders) {
    const std::string stage = agent.temp_dir() + "/base-" + std::to_string(index++);
    fs::create_directory(stage);
    for (const std::string& file : base.files) {
      if (fs::canonical(file).parent_path() != folder) continue;
      fs::copy_file(fs::canonical(file), stage + "/" + fs::path(file).filename().string(),
                    fs::copy_options::skip_existing);
    }
    command.push_back(stage);
    command.push_back(folder);
  }
  command.push_back("--");
  command.push_back(agent.Path("edrhost"));
  command.insert(command.end(), args.begin(), args.end());

  const RunResult probe = RunProgram("unshare", {"-rm", "true"});
  if (probe.exit_status != 0) {
    *skip =
        "cannot make a mount namespace to hide the system's libraries (unshare -rm: " + probe.err +
        ")";
    return RunResult();
  }
  return RunProgram("unshare", command);
}

TEST(StandaloneAgentFolder, RunsWithNothingButTheBaseLibraries) {
  const AgentCopy agent;
  const std::string policy = std::string(EDR_EXAMPLES_FOLDER) + "/policy-all-lists.xml";
  std::string skip;
  const RunResult run =
      RunWithOnlyBaseLibraries(agent, {"--json", "apply", policy, "hit", "p", "t", "x"}, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The plug-in, the store library (SQLite) and the base library all did their part.
  const std::vector<Json::Value> events = ParseJsonLines(run.out);
  ASSERT_EQ(EventsOf(events, "notify").size(), 1u) << run.out;
  ASSERT_EQ(EventsOf(events, "hit").size(), 1u) << run.out;
  EXPECT_EQ(EventsOf(events, "hit")[0]["param"].asInt(), 1);
  EXPECT_EQ(EventsOf(events, "rows")[0]["dns_blacklist"].asString(), "1");

  // The control: without its copy of SQLite the same folder cannot start, so the system's
  // copy was out of reach indeed.
  fs::remove(agent.Path("libsqlite3.so.0"));
  const RunResult without = RunWithOnlyBaseLibraries(agent, {"--json", "open"}, &skip);
  EXPECT_EQ(without.exit_status, 127);
  EXPECT_NE(without.err.find("libsqlite3.so.0"), std::string::npos) << without.err;
}

}  // namespace
}  // namespace edr_host_test
