// The apply benchmark: the plug-in against the floor, the least work that any implementation
// behind the store's interface can do for the same delivery (bench/floor.h). For each policy
// size the plug-in and the floor take turns, one child process each (this program again, with
// --child), so that each has its own peak memory and a slow spell of the shared machine falls
// on both alike: plug-in, floor, plug-in, floor, ... For the mixed sizes the whole edrhost
// process applies the same policy between them too. Every ratio is the median of the ratios of
// the pairs. The parent prints one line per figure and the targets, and writes every figure to
// one flat JSON file.
//
//   edr_apply_bench [--agent DIR] [--sizes 1000,10000,100000,ip1000,ip10000,dns10000,
//                   crafted10000] [--repeats PAIRS] [--out FILE] [--label TEXT]
//                   [--beside FILE]
// The sizes, the agent folder, the pairs and the label may also come from BENCH_SIZES,
// BENCH_AGENT, BENCH_REPEATS and BENCH_LABEL. --beside prints each ratio beside the same
// ratio of another run's JSON (the Linux run beside the Windows one). The targets never change
// the exit status.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_os.h"
#include "bench/bench_results.h"
#include "bench/floor.h"
#include "bench/plugin_driver.h"
#include "bench/policy_gen.h"

namespace fs = std::filesystem;
using edr_bench::Results;

namespace {

// Enough pairs that a median stands when one or two of them meet a busy spell.
constexpr int kDefaultPairs = 7;
constexpr char kHostFile[] = EDR_HOST_FILE;
constexpr bool kPointers32 = sizeof(void*) == 4;

struct Options {
  std::string agent = EDR_AGENT_DIR;
  std::string sizes = "1000,10000,100000,ip1000,ip10000,dns10000,crafted10000";
  std::string out = EDR_BENCH_JSON;
  std::string label;
  std::string beside;
  // The sizes whose stages are also counted in instructions, under callgrind (Linux).
  std::string instruction_sizes = "10000";
  int pairs = kDefaultPairs;
  // Child mode.
  std::string child, size, work, results;
};

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  if (const char* value = Env("BENCH_AGENT")) options->agent = value;
  if (const char* value = Env("BENCH_SIZES")) options->sizes = value;
  if (const char* value = Env("BENCH_REPEATS")) options->pairs = std::atoi(value);
  if (const char* value = Env("BENCH_LABEL")) options->label = value;
  if (const char* value = std::getenv("BENCH_INSTRUCTION_SIZES"))
    options->instruction_sizes = value;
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
    else if (name == "--beside")
      options->beside = value;
    else if (name == "--repeats")
      options->pairs = std::atoi(value.c_str());
    else if (name == "--child")
      options->child = value;
    else if (name == "--size")
      options->size = value;
    else if (name == "--work")
      options->work = value;
    else if (name == "--results")
      options->results = value;
    else {
      std::fprintf(stderr, "edr_apply_bench: unknown option %s\n", name.c_str());
      return false;
    }
  }
  if (options->pairs < 1) {
    std::fprintf(stderr, "edr_apply_bench: the pairs must be 1 or more\n");
    return false;
  }
  return true;
}

// What the plug-in's first pass leaves for the floor, in the size's folder.
std::string LocalCopy(const std::string& work) { return work + "/local_policy.xml"; }
std::string ChangedLocalCopy(const std::string& work) { return work + "/local_policy_changed.xml"; }
std::string DatabaseCopy(const std::string& work) { return work + "/plugin_store.dat"; }

int RunChild(const Options& options) {
  edr_bench::PolicyShape shape;
  if (!edr_bench::ShapeFromLabel(options.size, &shape)) return 2;
  Results results;
  bool ok = false;
  const std::string& work = options.work;
  if (options.child == "plugin") {
    edr_bench::DriverOptions driver;
    driver.agent_source = options.agent;
    driver.work_dir = work + "/plugin";
    driver.repeats = 1;
    if (!fs::exists(LocalCopy(work))) {
      driver.local_file_copy = LocalCopy(work);
      driver.changed_local_file_copy = ChangedLocalCopy(work);
      driver.database_copy = DatabaseCopy(work);
    }
    ok = edr_bench::RunPluginStages(shape, driver, &results);
  } else if (options.child == "minimal") {
    ok = edr_bench::RunMinimalIntake(shape, &results);
  } else if (options.child == "floor") {
    edr_bench::FloorOptions floor;
    floor.agent_source = options.agent;
    floor.work_dir = work + "/floor";
    floor.local_file = LocalCopy(work);
    floor.changed_local_file = ChangedLocalCopy(work);
    // The rows are compared once, after the pass that made the copy.
    if (fs::exists(DatabaseCopy(work))) floor.plugin_database = DatabaseCopy(work);
    std::error_code error;
    fs::create_directories(floor.work_dir, error);
    ok = edr_bench::RunFloor(shape, floor, &results);
    if (ok && !floor.plugin_database.empty()) fs::remove(floor.plugin_database, error);
  }
  if (!results.WriteLines(options.results)) return 1;
  return ok ? 0 : 1;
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

bool IsMixed(const std::string& label) {
  return label.find_first_not_of("0123456789") == std::string::npos;
}

// The figures of every pair, by key.
using Series = std::map<std::string, std::vector<double>>;

void AddTo(const Results& results, Series* series) {
  for (const auto& entry : results.All()) (*series)[entry.first].push_back(entry.second);
}

// The ratios of one pair: the plug-in's whole delivery (the policy call to the run's end)
// against the floor of the same kind, and the whole edrhost process's share beyond the
// plug-in's part.
void AddPairRatios(const std::string& label, Results* pair) {
  auto ratio = [&](const std::string& key, const std::string& numerator,
                   const std::string& denominator) {
    if (!pair->Has(numerator) || !pair->Has(denominator)) return;
    const double below = pair->Get(denominator);
    if (below > 0) pair->Set(key, pair->Get(numerator) / below);
  };
  // The host's own work (the process less the plug-in's delivery) as a share of the process.
  auto share = [&](const std::string& key, const std::string& whole, const std::string& part) {
    if (!pair->Has(whole) || !pair->Has(part) || pair->Get(whole) <= 0) return;
    pair->Set(key, (pair->Get(whole) - pair->Get(part)) / pair->Get(whole));
  };
  const std::string apply = "apply_" + label;
  ratio(apply + "_ratio_to_floor", apply + "_ms", "floor_" + apply + "_ms");
  ratio(apply + "_ratio_to_bound", apply + "_ms", "floor_bound_" + label + "_ms");
  for (const char* stage : {"unchanged_", "unchanged_reordered_"}) {
    ratio(stage + label + "_ratio_to_readback", stage + label + "_ms",
          "floor_readback_" + label + "_ms");
    ratio(stage + label + "_ratio_to_apply", stage + label + "_ms", apply + "_ms");
  }
  ratio("changed_" + label + "_ratio_to_floor", "changed_" + label + "_ms",
        "floor_changed_" + label + "_ms");
  // The host's thread of a first apply (the intake, nearly all of it) against the minimal
  // intake from the same parameter.
  ratio(apply + "_host_ratio_to_minimal_intake", apply + "_host_ms",
        "minimal_intake_" + label + "_ms");
  ratio("close_" + label + "_ratio_to_apply", "close_" + label + "_ms", apply + "_ms");
  share("edrhost_apply_" + label + "_host_share", "edrhost_apply_" + label + "_ms", apply + "_ms");
  share("edrhost_unchanged_" + label + "_host_share", "edrhost_unchanged_" + label + "_ms",
        "unchanged_" + label + "_ms");
  // What a person waits for: an unchanged re-delivery as a share of the first apply.
  ratio("edrhost_unchanged_" + label + "_ratio_to_apply", "edrhost_unchanged_" + label + "_ms",
        "edrhost_apply_" + label + "_ms");
}

bool IsRatio(const std::string& key) {
  return key.find("_ratio_") != std::string::npos || key.find("_host_share") != std::string::npos;
}

// A peak is the highest of the pairs'; everything else their median. A ratio also keeps its
// lowest and highest pair ("_min", "_max"): how far a rerun may move it.
void Summarize(const Series& series, Results* results) {
  for (const auto& entry : series) {
    const auto range = std::minmax_element(entry.second.begin(), entry.second.end());
    const bool peak = entry.first.find("peak") != std::string::npos;
    results->Set(entry.first, peak ? *range.second : edr_bench::Median(entry.second));
    if (IsRatio(entry.first)) {
      results->Set(entry.first + "_min", *range.first);
      results->Set(entry.first + "_max", *range.second);
    }
  }
}

// The whole edrhost process: a first apply of the policy file in a fresh copy of the agent
// folder, then the same file again (unchanged, in a new process).
class HostRuns {
 public:
  bool Prepare(const Options& options, const edr_bench::PolicyShape& shape,
               const std::string& work) {
    agent_ = work + "/host-agent";
    policy_ = edr_bench::NativePath(work + "/policy.xml");
    std::error_code error;
    fs::remove_all(agent_, error);
    fs::copy(options.agent, agent_, fs::copy_options::recursive, error);
    if (error) {
      std::fprintf(stderr, "bench: cannot copy %s: %s\n", options.agent.c_str(),
                   error.message().c_str());
      return false;
    }
    std::ofstream out(policy_, std::ios::binary);
    out << edr_bench::PolicyXml(shape, edr_bench::Variant::kOriginal);
    return static_cast<bool>(out);
  }

  bool Run(const std::string& label, Results* pair) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(agent_ + "/plugins", error)) {
      if (entry.path().filename().string().compare(0, 10, "TrustFile_") == 0) {
        fs::remove(entry.path(), error);
      }
    }
    for (const char* name : {"WhiteList.dat", "WhiteList.dat-wal", "WhiteList.dat-shm"}) {
      fs::remove(agent_ + "/" + name, error);
    }
    const std::string host = edr_bench::NativePath(agent_ + "/" + kHostFile);
    for (const char* stage : {"apply", "unchanged"}) {
      const double start = edr_bench::NowMs();
      const int status = edr_bench::RunProgram(host, {host, "apply", policy_}, true);
      const double elapsed = edr_bench::NowMs() - start;
      if (status != 0) {
        std::fprintf(stderr, "bench: edrhost apply exited with %d\n", status);
        return false;
      }
      pair->Set(std::string("edrhost_") + stage + "_" + label + "_ms", elapsed);
    }
    return true;
  }

 private:
  std::string agent_, policy_;
};

// Runs one child of this program; its figures go into `pair`.
bool RunChildProcess(const Options& options, const char* mode, const std::string& label,
                     const std::string& work, Results* pair) {
  const std::string results_file = work + "/" + mode + ".txt";
  std::error_code error;
  fs::remove(results_file, error);
  const std::string self = edr_bench::SelfPath();
  const std::vector<std::string> arguments = {self,  "--agent",   options.agent, "--size",
                                              label, "--work",    work,          "--child",
                                              mode,  "--results", results_file};
  const int status = edr_bench::RunProgram(self, arguments, false);
  Results child;
  child.ReadLines(results_file);
  for (const auto& entry : child.All()) pair->Set(entry.first, entry.second);
  if (status != 0) std::fprintf(stderr, "[%s rules] the %s child FAILED\n", label.c_str(), mode);
  return status == 0;
}

// Instructions: each child once more under callgrind, which counts every instruction of the
// spans that the children mark (bench/instruction_count.h), every thread's; a machine's load
// does not move them. The plug-in's run a second time with only its intake counted (the plcId
// and the lists, on the host's thread). Nothing when valgrind cannot be run.
class InstructionCounts {
 public:
  explicit InstructionCounts(const Options& options) : options_(options) {
    for (const char* folder : {"/usr/bin/valgrind", "/usr/local/bin/valgrind"}) {
      if (fs::exists(folder)) valgrind_ = folder;
    }
  }

  bool Count(const std::string& label, const std::string& work, Results* all) {
    if (valgrind_.empty()) {
      std::fprintf(stderr, "[%s rules] no valgrind: no instruction counts\n", label.c_str());
      return true;
    }
    Results counts;
    const bool ok = Run("plugin", label, work, {}, "", &counts) &&
                    Run("plugin", label, work,
                        {"--toggle-collect=ReadPolicyId*", "--toggle-collect=ReadPolicyLists*"},
                        "intake_", &counts) &&
                    Run("floor", label, work, {}, "", &counts) &&
                    Run("minimal", label, work, {}, "", &counts);
    if (!ok) return false;
    for (const auto& entry : counts.All()) all->Set(entry.first, entry.second);
    auto ratio = [&](const std::string& key, double above, double below) {
      if (above > 0 && below > 0)
        all->Set("instruction_ratios." + key + "_" + label, above / below);
    };
    auto get = [&](const std::string& key) { return counts.Has(key) ? counts.Get(key) : 0.0; };
    const std::string minimal = "instructions_minimal_intake_" + label;
    ratio("intake_to_minimal", get("instructions_intake_apply_" + label), get(minimal));
    ratio("first_apply_to_floor", get("instructions_apply_" + label),
          get("instructions_floor_apply_" + label));
    ratio("changed_to_floor", get("instructions_changed_" + label),
          get("instructions_floor_changed_" + label));
    ratio("unchanged_to_floor", get("instructions_unchanged_" + label),
          get(minimal) + get("instructions_floor_readback_" + label));
    ratio("unchanged_reordered_to_floor", get("instructions_unchanged_reordered_" + label),
          get(minimal) + get("instructions_floor_readback_" + label));
    return true;
  }

 private:
  // One child under callgrind; the count of each span it marked goes into `counts` under the
  // span's key, with `prefix` after "instructions_".
  bool Run(const char* mode, const std::string& label, const std::string& work,
           const std::vector<std::string>& more, const std::string& prefix, Results* counts) {
    const std::string folder = work + "/callgrind-" + mode + prefix;
    std::error_code error;
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    const std::string self = edr_bench::SelfPath();
    std::vector<std::string> arguments = {valgrind_, "--tool=callgrind",
                                          "--callgrind-out-file=" + folder + "/count"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    for (const std::string& argument :
         {self, std::string("--agent"), options_.agent, std::string("--size"), label,
          std::string("--work"), work, std::string("--child"), std::string(mode),
          std::string("--results"), folder + "/results.txt"}) {
      arguments.push_back(argument);
    }
    std::fprintf(stderr, "[%s rules] counting the %s%s child's instructions\n", label.c_str(),
                 prefix.c_str(), mode);
    if (edr_bench::RunProgram(valgrind_, arguments, true) != 0) {
      std::fprintf(stderr, "[%s rules] the %s child FAILED under callgrind\n", label.c_str(), mode);
      return false;
    }
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      std::ifstream in(entry.path());
      std::string line, key;
      double total = -1;
      while (std::getline(in, line)) {
        const std::string request = "desc: Trigger: Client Request: ";
        if (line.compare(0, request.size(), request) == 0) key = line.substr(request.size());
        if (line.compare(0, 8, "summary:") == 0) total = std::atof(line.c_str() + 8);
        if (line.compare(0, 7, "totals:") == 0) total = std::atof(line.c_str() + 7);
      }
      if (key.compare(0, 13, "instructions_") != 0 || total < 0) continue;
      counts->Set("instructions_" + prefix + key.substr(13), total);
    }
    return true;
  }

  const Options& options_;
  std::string valgrind_;
};

bool Listed(const std::string& list, const std::string& label) {
  return ("," + list + ",").find("," + label + ",") != std::string::npos;
}

// The figures of one size: `pairs` turns of plug-in and floor (and edrhost).
bool MeasureSize(const Options& options, const edr_bench::PolicyShape& shape,
                 const std::string& run_dir, Results* all) {
  const std::string& label = shape.label;
  const std::string work = run_dir + "/" + label;
  std::error_code error;
  fs::create_directories(work, error);
  HostRuns host;
  const bool with_host = IsMixed(label) && host.Prepare(options, shape, work);
  const double start = edr_bench::NowMs();
  Series series;
  bool ok = true;
  for (int pair_index = 0; pair_index < options.pairs && ok; ++pair_index) {
    std::fprintf(stderr, "[%s rules] pair %d of %d\n", label.c_str(), pair_index + 1,
                 options.pairs);
    Results pair;
    ok = RunChildProcess(options, "plugin", label, work, &pair) &&
         RunChildProcess(options, "floor", label, work, &pair) &&
         RunChildProcess(options, "minimal", label, work, &pair);
    if (ok && with_host) ok = host.Run(label, &pair);
    AddPairRatios(label, &pair);
    if (ok) AddTo(pair, &series);
  }
  Summarize(series, all);
  all->Set("pairs_" + label, ok ? options.pairs : 0);
  if (ok && !kPointers32 && Listed(options.instruction_sizes, label)) {
    ok = InstructionCounts(options).Count(label, work, all);
  }
  // A 32-bit build: every delivery of the size ran inside the address space of a 32-bit
  // process, as the agent's is.
  if (kPointers32) all->Set("applied_in_32bit_" + label, ok ? 1 : 0);
  std::fprintf(stderr, "[%s rules] %.1f s\n", label.c_str(), (edr_bench::NowMs() - start) / 1000);
  return ok;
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
  bool counted = false;  // an instruction ratio: only for the sizes counted under callgrind
};

std::vector<Target> TargetsFor(const std::string& label) {
  std::vector<Target> targets;
  if (label == "10000" || label == "100000") {
    targets.push_back({"target_apply_" + label, "first apply <= 1.15x its floor",
                       "apply_" + label + "_ratio_to_floor", true, 1.15});
    targets.push_back({"target_unchanged_" + label, "unchanged <= 2x the read-back",
                       "unchanged_" + label + "_ratio_to_readback", true, 2});
    targets.push_back({"target_unchanged_reordered_" + label,
                       "unchanged, reordered <= 2x the read-back",
                       "unchanged_reordered_" + label + "_ratio_to_readback", true, 2});
    targets.push_back({"target_changed_" + label, "changed <= 1.15x its floor",
                       "changed_" + label + "_ratio_to_floor", true, 1.15});
  }
  if (label == "10000" || label == "100000") {
    const struct {
      const char* name;
      const char* text;
      double limit;
    } kInstructionTargets[] = {
        {"intake_to_minimal", "instructions: intake <= 1.3x the minimal one", 1.3},
        {"first_apply_to_floor", "instructions: first apply <= 1.2x its floor", 1.2},
        {"changed_to_floor", "instructions: changed <= 1.2x its floor", 1.2},
        {"unchanged_to_floor", "instructions: unchanged <= 1.5x its floor", 1.5},
    };
    for (const auto& target : kInstructionTargets) {
      targets.push_back({std::string("target_instructions_") + target.name + "_" + label,
                         target.text,
                         std::string("instruction_ratios.") + target.name + "_" + label, true,
                         target.limit, true});
    }
  }
  if (label == "10000") {
    targets.push_back({"target_changed_10000_peak", "changed, process peak < 150 MB",
                       "changed_10000_peak_rss_mb", true, 150});
    targets.push_back({"target_edrhost_apply_10000", "edrhost's own work <= 25% of an apply",
                       "edrhost_apply_10000_host_share", true, 0.25});
    targets.push_back({"target_edrhost_unchanged_10000",
                       "edrhost's own work <= 25% of an unchanged one",
                       "edrhost_unchanged_10000_host_share", true, 0.25});
  }
  if (kPointers32 && (label == "100000" || label == "ip10000")) {
    targets.push_back({"target_applied_in_32bit_" + label, "every delivery in 32-bit space",
                       "applied_in_32bit_" + label, false, 1});
  }
  if (label.compare(0, 7, "crafted") == 0) {
    targets.push_back({"target_crafted_reordered_" + label.substr(7),
                       "crafted, reordered <= 1.5x random names",
                       "unchanged_reordered_" + label + "_ratio_to_random", true, 1.5});
  }
  return targets;
}

bool IsRange(const std::string& key) {
  const size_t size = key.size();
  return size > 4 &&
         (key.compare(size - 4, 4, "_min") == 0 || key.compare(size - 4, 4, "_max") == 0);
}

void PrintFigures(const Results& results, const Results& beside, const std::string& beside_name) {
  const bool with_beside = !beside.All().empty();
  if (with_beside) {
    std::printf("%-48s %14s %14s\n", "figure", "value", beside_name.c_str());
  } else {
    std::printf("%-48s %14s\n", "figure", "value");
  }
  for (const auto& entry : results.All()) {
    std::printf("%-48s %14.3f", entry.first.c_str(), entry.second);
    if (with_beside && beside.Has(entry.first)) std::printf(" %14.3f", beside.Get(entry.first));
    std::printf("\n");
  }
  if (!with_beside) return;
  std::printf("\nratios beside %s\n", beside_name.c_str());
  for (const auto& entry : results.All()) {
    if (!IsRatio(entry.first) || IsRange(entry.first) || !beside.Has(entry.first)) continue;
    std::printf("  %-48s %8.3f  beside %8.3f\n", entry.first.c_str(), entry.second,
                beside.Get(entry.first));
  }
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
  Results beside;
  if (!options.beside.empty() && !beside.ReadJsonNumbers(options.beside)) {
    std::fprintf(stderr, "edr_apply_bench: cannot read %s\n", options.beside.c_str());
    return 2;
  }
  const std::string run_dir = edr_bench::MakeTempFolder();
  if (run_dir.empty()) return 1;
  std::fprintf(stderr, "agent folder %s; plug-in and floor in turns, %d pairs per size\n",
               options.agent.c_str(), options.pairs);

  Results results;
  results.Set("pointer_bits", 8 * sizeof(void*));
  bool all_ok = true;
  for (const auto& shape : shapes) {
    all_ok = MeasureSize(options, shape, run_dir, &results) && all_ok;
  }
  AddCraftedRatios(&results);
  std::error_code error;
  fs::remove_all(run_dir, error);

  PrintFigures(results, beside, fs::path(options.beside).filename().string());
  std::printf("\ntargets (reported, never enforced)\n");
  std::vector<std::pair<std::string, double>> target_results;
  for (const auto& shape : shapes) {
    for (const Target& target : TargetsFor(shape.label)) {
      if (!results.Has(target.key)) {
        if (target.counted) continue;
        std::printf("  %-7s %-8s %-44s (%s missing)\n", "n/a", shape.label.c_str(),
                    target.text.c_str(), target.key.c_str());
        continue;
      }
      const double value = results.Get(target.key);
      const bool pass = target.at_most ? value <= target.limit : value >= target.limit;
      std::printf("  %-7s %-8s %-44s %s = %.3f", pass ? "PASS" : "MISS", shape.label.c_str(),
                  target.text.c_str(), target.key.c_str(), value);
      if (results.Has(target.key + "_min")) {
        std::printf(" (pairs %.3f to %.3f)", results.Get(target.key + "_min"),
                    results.Get(target.key + "_max"));
      }
      if (beside.Has(target.key)) std::printf(" (beside: %.3f)", beside.Get(target.key));
      std::printf("\n");
      target_results.emplace_back(target.name, pass ? 1 : 0);
    }
  }
  for (const auto& target : target_results) results.Set(target.first, target.second);

  std::vector<std::pair<std::string, std::string>> texts = {
      {"agent_folder", options.agent}, {"sizes", options.sizes}, {"platform", EDR_BENCH_PLATFORM}};
  if (!options.label.empty()) texts.emplace_back("label", options.label);
  if (!results.WriteJson(options.out, texts)) {
    std::fprintf(stderr, "edr_apply_bench: cannot write %s\n", options.out.c_str());
    return 1;
  }
  std::printf("\nwrote %s\n", options.out.c_str());
  return all_ok ? 0 : 1;
}
