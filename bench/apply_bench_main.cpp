// The apply benchmark: for each policy size a child process of its own (this program again,
// with --child) drives the plug-in, since peak memory is per process; a second child does the
// baseline on the same data. The parent prints one line per figure and the targets, and
// writes every figure to one flat JSON file.
//
//   edr_apply_bench [--agent DIR] [--sizes 1000,10000,100000,ip1000,ip10000,dns10000,
//                   crafted10000] [--repeats N] [--out FILE] [--label TEXT]
// The sizes, the agent folder, the repeats and the label may also come from BENCH_SIZES,
// BENCH_AGENT, BENCH_REPEATS and BENCH_LABEL. The targets never change the exit status.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/baseline.h"
#include "bench/bench_results.h"
#include "bench/plugin_driver.h"
#include "bench/policy_gen.h"

namespace fs = std::filesystem;
using edr_bench::Results;

namespace {

constexpr rlim_t kAddressSpaceLimit = rlim_t{2} << 30;  // 2 GB

struct Options {
  std::string agent = EDR_AGENT_DIR;
  std::string sizes = "1000,10000,100000,ip1000,ip10000,dns10000,crafted10000";
  std::string out = EDR_BENCH_JSON;
  std::string label;
  int repeats = 0;  // 0: by size
  // Child mode.
  std::string child, size, work, results, local_file;
};

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  if (const char* value = Env("BENCH_AGENT")) options->agent = value;
  if (const char* value = Env("BENCH_SIZES")) options->sizes = value;
  if (const char* value = Env("BENCH_REPEATS")) options->repeats = std::atoi(value);
  if (const char* value = Env("BENCH_LABEL")) options->label = value;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "edr_apply_bench: %s needs a value\n", name.c_str());
      return false;
    }
    const std::string value = argv[++i];
    if (name == "--agent")
      options->agent = value;
    else if (name == "--sizes")
      options->sizes = value;
    else if (name == "--out")
      options->out = value;
    else if (name == "--label")
      options->label = value;
    else if (name == "--repeats")
      options->repeats = std::atoi(value.c_str());
    else if (name == "--child")
      options->child = value;
    else if (name == "--size")
      options->size = value;
    else if (name == "--work")
      options->work = value;
    else if (name == "--results")
      options->results = value;
    else if (name == "--local-file")
      options->local_file = value;
    else {
      std::fprintf(stderr, "edr_apply_bench: unknown option %s\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Enough repeats that the shared machine's noise leaves the medians alone; fewer where one
// run alone takes seconds, and one where it takes a minute (200 MB of IP rules).
int RepeatsFor(const edr_bench::PolicyShape& shape, int asked) {
  if (asked > 0) return asked;
  if (shape.associate_names_length > 0 && shape.total() >= 10000) return 1;
  return shape.total() >= 100000 || shape.associate_names_length > 0 ? 3 : 9;
}

int RunChild(const Options& options) {
  edr_bench::PolicyShape shape;
  if (!edr_bench::ShapeFromLabel(options.size, &shape)) return 2;
  Results results;
  bool ok = false;
  if (options.child == "plugin") {
    edr_bench::DriverOptions driver;
    driver.agent_source = options.agent;
    driver.work_dir = options.work;
    driver.repeats = RepeatsFor(shape, options.repeats);
    driver.local_file_copy = options.local_file;
    ok = edr_bench::RunPluginStages(shape, driver, &results);
  } else if (options.child == "baseline") {
    edr_bench::BaselineOptions baseline;
    baseline.work_dir = options.work;
    baseline.repeats = RepeatsFor(shape, options.repeats);
    if (fs::exists(options.local_file)) baseline.local_file = options.local_file;
    ok = edr_bench::RunBaseline(shape, baseline, &results);
  }
  if (!results.WriteLines(options.results)) return 1;
  return ok ? 0 : 1;
}

// Runs this program as a child; true when it exited with 0.
bool RunChildProcess(const std::vector<std::string>& arguments, bool limit_address_space) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (limit_address_space) {
      const struct rlimit limit = {kAddressSpaceLimit, kAddressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "edr_apply_bench: the child ended by signal %d\n", WTERMSIG(status));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

bool NeedsAddressSpaceCheck(const edr_bench::PolicyShape& shape) {
  return shape.total() >= 100000 || shape.associate_names_length > 0;
}

// The figures of one size, from its two children.
bool MeasureSize(const Options& options, const edr_bench::PolicyShape& shape,
                 const std::string& run_dir, Results* all) {
  const std::string& label = shape.label;
  const std::string work = run_dir + "/" + label;
  fs::create_directories(work);
  const std::string local_copy = work + "/local_policy.xml";
  std::vector<std::string> common = {"edr_apply_bench", "--agent", options.agent,  "--size",  label,
                                     "--work",          work,      "--local-file", local_copy};
  if (options.repeats > 0) {
    common.push_back("--repeats");
    common.push_back(std::to_string(options.repeats));
  }
  auto child = [&](const char* mode, const std::string& results_file, bool limit) {
    std::vector<std::string> arguments = common;
    arguments.insert(arguments.end(), {"--child", mode, "--results", results_file});
    fs::remove_all(work + "/agent");
    const bool ok = RunChildProcess(arguments, limit);
    all->ReadLines(results_file);
    return ok;
  };

  const double start = edr_bench::NowMs();
  std::fprintf(stderr, "[%s rules] the plug-in...\n", label.c_str());
  const bool limit = NeedsAddressSpaceCheck(shape);
  bool plugin_ok = child("plugin", work + "/plugin.txt", limit);
  if (limit) {
    all->Set("within_2gb_" + label, plugin_ok ? 1 : 0);
    if (!plugin_ok) {
      std::fprintf(stderr, "[%s rules] failed within 2 GB of address space; again without\n",
                   label.c_str());
      plugin_ok = child("plugin", work + "/plugin.txt", false);
    }
  }
  std::fprintf(stderr, "[%s rules] the baseline...\n", label.c_str());
  const bool baseline_ok = child("baseline", work + "/baseline.txt", false);
  std::fprintf(stderr, "[%s rules] %.1f s\n", label.c_str(), (edr_bench::NowMs() - start) / 1000);
  if (!plugin_ok) std::fprintf(stderr, "[%s rules] the plug-in's stages FAILED\n", label.c_str());
  if (!baseline_ok) std::fprintf(stderr, "[%s rules] the baseline FAILED\n", label.c_str());
  return plugin_ok && baseline_ok;
}

void AddRatios(const std::string& label, Results* results) {
  auto ratio = [&](const std::string& key, const std::string& numerator,
                   const std::string& denominator) {
    if (!results->Has(numerator) || !results->Has(denominator)) return;
    const double below = results->Get(denominator);
    if (below > 0) results->Set(key, results->Get(numerator) / below);
  };
  const std::string apply = "apply_" + label;
  ratio(apply + "_worker_ratio_to_baseline", apply + "_worker_ms",
        "baseline_apply_" + label + "_ms");
  ratio(apply + "_ratio_to_baseline", apply + "_ms", "baseline_apply_" + label + "_ms");
  ratio("unchanged_" + label + "_ratio_to_apply", "unchanged_" + label + "_ms", apply + "_ms");
  ratio("unchanged_reordered_" + label + "_ratio_to_apply", "unchanged_reordered_" + label + "_ms",
        apply + "_ms");
  ratio("unchanged_" + label + "_ratio_to_baseline_parse", "unchanged_" + label + "_ms",
        "baseline_xml_parse_" + label + "_ms");
  ratio("changed_" + label + "_ratio_to_apply", "changed_" + label + "_ms", apply + "_ms");
  ratio("changed_" + label + "_worker_ratio_to_apply", "changed_" + label + "_worker_ms",
        apply + "_worker_ms");
  ratio("close_" + label + "_ratio_to_apply", "close_" + label + "_ms", apply + "_ms");
}

// Rules crafted to collide in the old record hash against as many of the same form with
// random names: what the crafting costs a re-delivery.
void AddCraftedRatios(Results* results) {
  std::vector<std::pair<std::string, double>> ratios;
  for (const auto& entry : results->All()) {
    for (const char* stage : {"unchanged_reordered_", "changed_"}) {
      const std::string prefix = std::string(stage) + "crafted";
      const std::string& key = entry.first;
      if (key.size() <= prefix.size() + 3 || key.compare(0, prefix.size(), prefix) != 0 ||
          key.compare(key.size() - 3, 3, "_ms") != 0) {
        continue;
      }
      const std::string count = key.substr(prefix.size(), key.size() - 3 - prefix.size());
      if (count.find_first_not_of("0123456789") != std::string::npos) continue;
      const std::string random = stage + ("dns" + count) + "_ms";
      if (results->Has(random) && results->Get(random) > 0) {
        ratios.emplace_back(prefix + count + "_ratio_to_random",
                            entry.second / results->Get(random));
      }
    }
  }
  for (const auto& ratio : ratios) results->Set(ratio.first, ratio.second);
}

struct Target {
  std::string name;  // "target_<...>": 1 PASS, 0 MISS in the JSON
  std::string text;
  std::string key;
  bool at_most;  // the figure must be <= the limit; else it must be >= it
  double limit;
};

std::vector<Target> TargetsFor(const std::string& label) {
  std::vector<Target> targets;
  const bool ip = label.compare(0, 2, "ip") == 0;
  // 10,000 IP rules with long lists are there for the address space alone.
  if (ip && label != "ip1000") {
    targets.push_back({"target_within_2gb_" + label, "applied within 2 GB of address space",
                       "within_2gb_" + label, false, 1});
    return targets;
  }
  if (label == "10000" || label == "100000") {
    targets.push_back({"target_apply_" + label + "_worker", "first apply, worker <= 1.5x baseline",
                       "apply_" + label + "_worker_ratio_to_baseline", true, 1.5});
  }
  targets.push_back({"target_unchanged_" + label, "unchanged re-delivery <= 1/3 of a first apply",
                     "unchanged_" + label + "_ratio_to_apply", true, 1.0 / 3});
  targets.push_back({"target_unchanged_reordered_" + label,
                     "unchanged, reordered <= 1/3 of a first apply",
                     "unchanged_reordered_" + label + "_ratio_to_apply", true, 1.0 / 3});
  targets.push_back({"target_changed_" + label, "changed re-delivery <= 1.2x a first apply",
                     "changed_" + label + "_ratio_to_apply", true, 1.2});
  if (label == "10000") {
    targets.push_back({"target_changed_10000_peak", "changed re-delivery, process peak < 150 MB",
                       "changed_10000_peak_rss_mb", true, 150});
  }
  if (label == "100000" || ip) {
    targets.push_back({"target_within_2gb_" + label, "applied within 2 GB of address space",
                       "within_2gb_" + label, false, 1});
  }
  if (label.compare(0, 7, "crafted") == 0) {
    targets.push_back({"target_crafted_reordered_" + label.substr(7),
                       "crafted, reordered <= 1.5x random names",
                       "unchanged_reordered_" + label + "_ratio_to_random", true, 1.5});
  }
  return targets;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  if (!options.child.empty()) return RunChild(options);

  std::vector<edr_bench::PolicyShape> shapes;
  for (const std::string& label : Split(options.sizes)) {
    edr_bench::PolicyShape shape;
    if (!edr_bench::ShapeFromLabel(label, &shape)) {
      std::fprintf(stderr, "edr_apply_bench: not a size: %s (1000, 10000, ip1000, ...)\n",
                   label.c_str());
      return 2;
    }
    shapes.push_back(shape);
  }
  char pattern[] = "/tmp/edr-apply-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::string run_dir = pattern;
  std::fprintf(stderr, "agent folder %s; plug-in in a child process per size\n",
               options.agent.c_str());

  Results results;
  bool all_ok = true;
  for (const auto& shape : shapes) {
    Results size_results;
    all_ok = MeasureSize(options, shape, run_dir, &size_results) && all_ok;
    AddRatios(shape.label, &size_results);
    for (const auto& entry : size_results.All()) results.Set(entry.first, entry.second);
  }
  AddCraftedRatios(&results);
  std::error_code error;
  fs::remove_all(run_dir, error);

  std::printf("%-48s %14s\n", "figure", "value");
  for (const auto& entry : results.All()) {
    std::printf("%-48s %14.3f\n", entry.first.c_str(), entry.second);
  }
  std::printf("\ntargets (reported, never enforced)\n");
  std::vector<std::pair<std::string, double>> target_results;
  for (const auto& shape : shapes) {
    for (const Target& target : TargetsFor(shape.label)) {
      if (!results.Has(target.key)) {
        std::printf("  %-7s %-8s %-48s (%s missing)\n", "n/a", shape.label.c_str(),
                    target.text.c_str(), target.key.c_str());
        continue;
      }
      const double value = results.Get(target.key);
      const bool pass = target.at_most ? value <= target.limit : value >= target.limit;
      std::printf("  %-7s %-8s %-48s %s = %.3f\n", pass ? "PASS" : "MISS", shape.label.c_str(),
                  target.text.c_str(), target.key.c_str(), value);
      target_results.emplace_back(target.name, pass ? 1 : 0);
    }
  }
  for (const auto& target : target_results) results.Set(target.first, target.second);

  std::vector<std::pair<std::string, std::string>> texts = {{"agent_folder", options.agent},
                                                            {"sizes", options.sizes}};
  if (!options.label.empty()) texts.emplace_back("label", options.label);
  if (!results.WriteJson(options.out, texts)) {
    std::fprintf(stderr, "edr_apply_bench: cannot write %s\n", options.out.c_str());
    return 1;
  }
  std::printf("\nwrote %s\n", options.out.c_str());
  return all_ok ? 0 : 1;
}
