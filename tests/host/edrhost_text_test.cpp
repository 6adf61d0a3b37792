// edrhost's readable output: the plug-in's lines verbatim, with edrhost's help for a person
// around them: level names, an English "means" line under each fixed Chinese line and under
// the first delivery's "Load XML failure!", the meaning of an update type and of a hit's
// result, and a summary after every step that changed the store or the local file.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"

namespace edr_host_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool IsAscii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

size_t CountLinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

enum class Breakage {
  kNone,
  kNoStoreLibrary,      // edrtelmStore.dll is not in the folder
  kStoreIsAFolder,      // WhiteList.dat is a folder: the store cannot be opened
  kLocalFileUnreadable  // the local policy file holds no XML
};

struct TextCase {
  const char* name;
  Breakage breakage;
  std::vector<std::string> before;  // an edrhost run first, when not empty
  std::vector<std::string> args;    // "%examples%", "%agent%" and "%tmp%" stand for folders
  std::vector<std::string> lines;   // each exactly a line of the output, in this order
  size_t summaries;
  int exit_status = 0;  // 5: the plug-in logged a failure
};

void PrintTo(const TextCase& text_case, std::ostream* out) { *out << text_case.name; }

std::string Expand(std::string text, const AgentCopy& agent) {
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"%examples%", EDR_EXAMPLES_FOLDER},
        {"%agent%", agent.folder()},
        {"%tmp%", agent.temp_dir()}}) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
    }
  }
  return text;
}

class TextOutputTest : public ::testing::TestWithParam<TextCase> {
 protected:
  AgentCopy agent_;
};

TEST_P(TextOutputTest, GlossesLevelsAndSummaries) {
  const TextCase& text_case = GetParam();
  std::vector<std::string> before, args;
  for (const std::string& arg : text_case.before) before.push_back(Expand(arg, agent_));
  for (const std::string& arg : text_case.args) args.push_back(Expand(arg, agent_));
  if (!before.empty()) {
    ASSERT_EQ(agent_.Run(before).exit_status, 0);
  }
  switch (text_case.breakage) {
    case Breakage::kNone:
      break;
    case Breakage::kNoStoreLibrary:
      fs::remove(agent_.Path("edrtelmStore.dll"));
      break;
    case Breakage::kStoreIsAFolder:
      fs::create_directory(agent_.Database());
      break;
    case Breakage::kLocalFileUnreadable:
      edr_test::WriteFileBytes(agent_.LocalPolicyFile("demo-policy"), "not XML");
      break;
  }

  edr_test::WriteFileBytes(agent_.temp_dir() + "/no-plcid.xml",
                           "<policy><list WhiteListType=\"0\" state=\"enabled\">"
                           "<item Name=\"a.exe\"/></list></policy>");

  const RunResult run = agent_.Run(args);
  ASSERT_EQ(run.exit_status, text_case.exit_status) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> lines = Lines(run.out);

  // Every log line with a Chinese text is followed by its English, and nothing else is.
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool chinese = lines[i].rfind("   log     ", 0) == 0 && !IsAscii(lines[i]);
    const bool glossed = i + 1 < lines.size() && lines[i + 1].rfind("   means   ", 0) == 0;
    if (chinese) {
      EXPECT_TRUE(glossed) << lines[i];
    }
    if (lines[i].rfind("   means   ", 0) == 0) {
      EXPECT_TRUE(IsAscii(lines[i])) << lines[i];
      EXPECT_GT(lines[i].size(), 20u) << lines[i];
      ASSERT_GT(i, 0u);
      EXPECT_EQ(lines[i - 1].rfind("   log     ", 0), 0u) << lines[i];
    }
  }
  // The plug-in's levels by name.
  for (const std::string& line : lines) {
    if (line.rfind("   log     ", 0) != 0) continue;
    EXPECT_TRUE(line.rfind("   log     0x20000 progress  EDRWhitelist:", 0) == 0 ||
                line.rfind("   log     0x80000 failure   EDRWhitelist:", 0) == 0)
        << line;
  }

  size_t next = 0;
  for (const std::string& expected : text_case.lines) {
    const std::string wanted = Expand(expected, agent_);
    size_t at = next;
    while (at < lines.size() && lines[at] != wanted) ++at;
    EXPECT_LT(at, lines.size()) << "no line (after line " << next << "): " << wanted << "\nin:\n"
                                << run.out;
    if (at < lines.size()) next = at + 1;
  }
  EXPECT_EQ(CountLinesStartingWith(lines, "== summary"), text_case.summaries) << run.out;
}

const char kLocalFile[] = "%agent%/plugins/TrustFile_demo-policy.xml";
const char kFirstDigest[] = "9ae5f09f5bd40987b2aea7e5f86b634c8b435efa1e189b033096000c0422ed4a";

const TextCase kTextCases[] = {
    {"FirstDelivery",
     Breakage::kNone,
     {},
     {"apply", "%examples%/policy-all-lists.xml"},
     {std::string("   log     0x20000 progress  EDRWhitelist:Load XML failure! path=") + kLocalFile,
      "   means   there is no local policy file of this policy yet (as on a first delivery): "
      "every list that has rules counts as changed",
      "   log     0x20000 progress  EDRWhitelist:进程白名单已发生变化!",
      "   means   the process white list has changed",
      "   log     0x20000 progress  EDRWhitelist:DNS黑名单已发生变化!",
      "   means   the DNS black list has changed",
      "   log     0x20000 progress  EDRWhitelist:批量执行SQL语句成功！",
      "   means   the batch of SQL statements ran successfully (one transaction)",
      "   notify  0x201  {\"jdata\":[{\"WhiteListUpdateType\":\"3\"}],\"maxCode\":\"10040150\","
      "\"minCode\":\"10040180\"}  (update type 3: the white and the black lists changed)",
      "=> policy: 0", "== summary",
      std::string("   file    path=") + kLocalFile + "  sha256=" + kFirstDigest,
      "   log     0x20000 progress  EDRWhitelist:DLL_PROCESS_DETACH."},
     1},
    {"UnchangedRedelivery",
     Breakage::kNone,
     {"apply", "%examples%/policy-all-lists.xml"},
     {"apply", "%examples%/policy-all-lists.xml"},
     {"   means   the process white list is unchanged",
      "   means   the DNS black list is unchanged",
      "   log     0x20000 progress  EDRWhitelist:DLL_PROCESS_DETACH.", "== summary",
      std::string("   file    path=") + kLocalFile + "  sha256=" + kFirstDigest},
     1},
    {"BlackListsChanged",
     Breakage::kNone,
     {"apply", "%examples%/policy-all-lists.xml"},
     {"apply", "%examples%/policy-all-lists-changed.xml"},
     {"   means   the DNS black list has changed",
      "   notify  0x201  {\"jdata\":[{\"WhiteListUpdateType\":\"2\"}],\"maxCode\":\"10040150\","
      "\"minCode\":\"10040180\"}  (update type 2: the black lists changed)",
      "== summary"},
     1},
    // The policy step's run is told with the close's, which waits for it: one summary.
    {"DeliveredAndClosed",
     Breakage::kNone,
     {"apply", "%examples%/policy-all-lists.xml"},
     {"policy", "%examples%/policy-all-lists.xml", "close"},
     {"=> close: 0", "== summary", std::string("   file    path=") + kLocalFile + "  state=none"},
     1},
    {"ShowTellsTheFileOfAnEarlierLife",
     Breakage::kNone,
     {"apply", "%examples%/policy-all-lists.xml"},
     {"show", "dns_blacklist"},
     {"== summary",
      "   rules   white0=2  white1=1  white2=1  white3=1  black0=1  black1=1  black2=1  black3=1",
      std::string("   file    path=") + kLocalFile + "  sha256=" + kFirstDigest},
     1},
    {"HitResult",
     Breakage::kNone,
     {},
     {"hit", "demo-policy", "T", "X"},
     {"=> hit: 1  (success: the report reached the host; a hit succeeds with 1, a step with 0)",
      "== summary", "   file    path=%agent%/plugins/TrustFile_*.xml  state=none"},
     1},
    {"StoreLibraryMissing",
     Breakage::kNoStoreLibrary,
     {},
     {"--min-level=failure", "apply", "%examples%/policy-all-lists.xml"},
     {"   log     0x80000 failure   EDRWhitelist:找不到“edrtelmStore.dll”文件！",
      "   means   the store library edrtelmStore.dll cannot be found"},
     1,
     5},
    {"StoreCannotBeOpened",
     Breakage::kStoreIsAFolder,
     {},
     {"--min-level", "failure", "apply", "%examples%/policy-all-lists.xml"},
     {"   log     0x80000 failure   EDRWhitelist:批量执行SQL语句失败，估计有不合法的语句！",
      "   means   the batch of SQL statements failed, probably an invalid statement: nothing was "
      "written"},
     1,
     5},
    // Nothing is applied: a failure, not what a first delivery finds.
    {"PolicyWithoutPlcId",
     Breakage::kNone,
     {},
     {"apply", "%tmp%/no-plcid.xml"},
     {"   log     0x80000 failure   EDRWhitelist:GetParam plcId failed!",
      "   log     0x20000 progress  EDRWhitelist:Load XML failure! path=%agent%/plugins/"
      "TrustFile_.xml",
      "   means   the policy names no plcId, so there is no local policy file to compare it with",
      "=> policy: 0", "== summary"},
     1,
     5},
    {"LocalFileUnreadable",
     Breakage::kLocalFileUnreadable,
     {},
     {"--plugin=%agent%/plugins/libEDRWhitelist.so", "apply", "%examples%/policy-all-lists.xml"},
     {"   means   the local policy file is there but cannot be read: every list that has rules "
      "counts as changed, and the file is written anew",
      "== summary"},
     1},
};

INSTANTIATE_TEST_SUITE_P(Runs, TextOutputTest, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(TextOutput, MinLevelByNameShowsOnlyThatLevelAndAbove) {
  const AgentCopy agent;
  fs::remove(agent.Path("edrtelmStore.dll"));
  const std::string policy = std::string(EDR_EXAMPLES_FOLDER) + "/policy-all-lists.xml";
  for (const char* form : {"--min-level=failure", "--min-level=0x80000"}) {
    const RunResult run = agent.Run({form, "apply", policy});
    ASSERT_EQ(run.exit_status, 5) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    EXPECT_GT(CountLinesStartingWith(lines, "   log     0x80000 failure "), 0u) << form;
    EXPECT_EQ(CountLinesStartingWith(lines, "   log     0x20000"), 0u) << form;
  }
  // A level above the failures' hides their lines, not the exit status that tells of them.
  const RunResult hidden = agent.Run({"--min-level=0x100000", "apply", policy});
  EXPECT_EQ(hidden.exit_status, 5) << hidden.err;
  EXPECT_EQ(CountLinesStartingWith(Lines(hidden.out), "   log     "), 0u) << hidden.out;
}

// A local file that a later delivery of the same run writes again with other bytes of the same
// size is told anew: its digest is the file's, after each step that changed it.
TEST(TextOutput, FileRewrittenToTheSameSizeIsToldAnew) {
  const AgentCopy agent;
  const std::string first = std::string(EDR_EXAMPLES_FOLDER) + "/policy-all-lists.xml";
  std::string bytes = edr_test::ReadFileBytes(first);
  const size_t at = bytes.find("Md5=\"b");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = 'c';
  const std::string second = agent.temp_dir() + "/same-size.xml";
  edr_test::WriteFileBytes(second, bytes);
  const std::string file = agent.Path("plugins/TrustFile_demo-policy.xml");

  const RunResult run = agent.Run({"apply", first, "close", "apply", second});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const std::string second_digest = Sha256OfFile(file);
  ASSERT_NE(second_digest, kFirstDigest);
  const std::vector<std::string> lines = Lines(run.out);
  const std::string first_line = "   file    path=" + file + "  sha256=" + kFirstDigest;
  const std::string second_line = "   file    path=" + file + "  sha256=" + second_digest;
  // A summary after each step, each of which changed the file.
  EXPECT_EQ(CountLinesStartingWith(lines, "== summary"), 3u) << run.out;
  EXPECT_EQ(CountLinesStartingWith(lines, first_line), 1u) << run.out;
  EXPECT_EQ(CountLinesStartingWith(lines, second_line), 1u) << run.out;
  EXPECT_LT(run.out.find(first_line), run.out.find(second_line)) << run.out;
}

}  // namespace
}  // namespace edr_host_test
