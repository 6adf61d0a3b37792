#include "bench/plugin_driver.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/param/fun_param.h"
#include "agent/param/host_object_base.h"
#include "bench/bench_os.h"
#include "bench/instruction_count.h"
#include "bench/minimal_intake.h"
#include "interfaces/function_codes.h"
#include "interfaces/host_interfaces.h"
#include "interfaces/plugin_log_texts.h"
#include "platform/platform_testing.h"
#include "text/text_convert.h"

namespace fs = std::filesystem;

namespace edr_bench {
namespace {

// Four minutes, counted from the start of the policy call, so the host thread's share is included.
// It bounds the wait for a result only, not the wait for the worker threads that follows.
constexpr double kStageTimeoutMs = 240000;
// The plug-in's file in an agent folder, as the build names it.
constexpr char kPluginFile[] = EDR_PLUGIN_FILE;

// How a run ended, as the main-bus call and the debugger output saw it.
struct RunWatch {
  // Guards every field below: the callbacks write them on whatever thread calls them, while the
  // delivering thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  // Zero in either time means "not seen since the last Reset", which is what the wait loop tests.
  double notified_ms = 0;   // the list-update notification
  double no_change_ms = 0;  // the worker's "policy no change!"
  std::string failure;      // a failure line of the plug-in
  std::string store_line;   // the store library's last line: SQLite's reason for a failure
  int notifications = 0;

  // Has to run before each policy call. A time left from the delivery before would end the next
  // wait at once and give a wrong figure.
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    notified_ms = no_change_ms = 0;
    failure.clear();
    store_line.clear();
  }
};
RunWatch g_watch;

// Only the code is read; the arguments after it are ignored, and every code is answered with 0.
// The time is taken before the lock, so waiting for the mutex does not count as the plug-in's
// work.
int MainBusCall(int code, ...) {
  if (code == kBusEventNotify) {
    const double now = NowMs();
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.notified_ms = now;
    ++g_watch.notifications;
    g_watch.changed.notify_all();
  }
  // No host log lines: the debugger output carries the same text.
  return 0;
}

// Converts each literal once and keeps it, since the listener compares every debug line and should
// add little to the measured run. The returned reference stays valid because a std::map does not
// move its entries when others are added.
const WideString& Text(const char* utf8) {
  static std::mutex mutex;
  static std::map<std::string, WideString> texts;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = texts.find(utf8);
  if (found == texts.end()) found = texts.emplace(utf8, BytesToWide(utf8, CP_UTF8)).first;
  return found->second;
}

void DebugListener(void*, const WCHAR* line) {
  if (line == nullptr) return;
  const WideString text(line);
  static const WideString no_change = WideString(kPluginLogPrefix.wide) + kPolicyUnchangedText.wide;
  static const std::string prefix = kPluginLogPrefix.utf8;
  static const std::string kFailures[] = {
      prefix + kPolicyNotStoredText.utf8, prefix + kPolicyEmptyText.utf8,
      prefix + "There is a policy running!", prefix + "Local policy XML file save failure",
      prefix + "The policy run stopped"};
  if (text == no_change) {
    const double now = NowMs();
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.no_change_ms = now;
    g_watch.changed.notify_all();
    return;
  }
  static const WideString store = Text("edrtelmStore");
  if (text.compare(0, store.size(), store) == 0) {
    std::lock_guard<std::mutex> lock(g_watch.mutex);
    g_watch.store_line = WideToUtf8(text);
    return;
  }
  for (const std::string& failure : kFailures) {
    const WideString& prefix = Text(failure.c_str());
    if (text.compare(0, prefix.size(), prefix) == 0) {
      std::lock_guard<std::mutex> lock(g_watch.mutex);
      if (g_watch.failure.empty()) g_watch.failure = WideToUtf8(text);
      g_watch.changed.notify_all();
    }
  }
}

// Stands in for the host and answers 0 to every call. The one instance is global, so it outlives
// the plug-in objects that are given its address.
class QuietHostObject : public HostObjectBase {
 public:
  int32_t HandleFunCode(IFunParam*) override { return 0; }
};
QuietHostObject g_host_object;

// Polls until no live thread is counted, with no time limit. Callers must not hold the watch's
// mutex here, because a worker that logs a line needs it to finish.
void WaitForWorkers() {
  while (GetLiveThreadCount() != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A copy of `from` at `to` (`to` is replaced); false with a line on stderr on failure.
bool CopyOver(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error)
    std::fprintf(stderr, "bench: cannot copy %s: %s\n", from.c_str(), error.message().c_str());
  return !error;
}

// One stage's figures.
struct Stage {
  // Stays false until all the figures are set, so a stage that returned early can be told from a
  // measured one.
  bool ok = false;
  double host_ms = 0;    // the host thread in HandleFunCode
  double worker_ms = 0;  // from the call's return to the notification or "no change"
  double total_ms = 0;
  double rss_before = 0;
  double peak = 0;  // the process's peak resident size during the stage
};

// Chooses which of the two times ends the wait. The other one is ignored: a notification during an
// expected no-change delivery does not end it.
enum class Expect { kNotification, kNoChange };

class AgentSession {
 public:
  // Must succeed before any other use, as NewObject calls the export found here. The listener and
  // the executable path are set before the library is loaded, so they already hold for whatever it
  // does while loading.
  bool Open(const DriverOptions& options) {
    agent_dir_ = options.work_dir + "/agent";
    std::error_code error;
    fs::create_directories(agent_dir_ + "/plugins", error);
    const std::pair<std::string, std::string> files[] = {{"edrtelmStore.dll", "edrtelmStore.dll"},
                                                         {"telmBase.dll", "telmBase.dll"},
                                                         {kPluginFile, kPluginFile}};
    for (const auto& file : files) {
      // Failure to make the folder above is not tested there; it shows up here, as a copy into a
      // missing folder fails.
      fs::copy_file(options.agent_source + "/" + file.first, agent_dir_ + "/" + file.second,
                    fs::copy_options::overwrite_existing, error);
      if (error) {
        std::fprintf(stderr, "bench: cannot copy %s/%s: %s\n", options.agent_source.c_str(),
                     file.first.c_str(), error.message().c_str());
        return false;
      }
    }
    SetDebugOutputListener(&DebugListener, nullptr);
    // The store and its database lie beside the host's executable.
    SetExecutablePathForTesting(BytesToWide(NativePath(agent_dir_ + "/edrhost"), CP_UTF8).c_str());
    module_ =
        LoadLibraryW(BytesToWide(NativePath(agent_dir_ + "/" + kPluginFile), CP_UTF8).c_str());
    if (module_ == nullptr) {
      std::fprintf(stderr, "bench: cannot load the plug-in from %s\n", agent_dir_.c_str());
      return false;
    }
    create_ = edr_platform::ProcAs<CreateFunPluginFn>(GetProcAddress(module_, "CreateFunPlugin"));
    IFunPlugin* receiver = create_ != nullptr ? create_(kMainBusReceiverId) : nullptr;
    if (receiver == nullptr) return false;
    // The only place where the callback is handed over. Without it no notification time would ever
    // be recorded, and each delivery that expects one would run into the timeout.
    receiver->SetMainBusCall(&MainBusCall);
    return true;
  }

  // The workers go first: one still running may write a debug line. This also covers the early
  // returns of the stage runner.
  ~AgentSession() {
    WaitForWorkers();
    SetDebugOutputListener(nullptr, nullptr);
  }

  const std::string& agent_dir() const { return agent_dir_; }
  std::string Database() const { return agent_dir_ + "/WhiteList.dat"; }
  std::string LocalFile() const { return agent_dir_ + "/plugins/TrustFile_" + kPlcId + ".xml"; }

  // A new life of the plug-in object, as the framework starts it.
  IFunPlugin* NewObject() {
    // May be null, which the callers test. The caller owns the object and ends its life with
    // Release.
    IFunPlugin* plugin = create_(kWhitelistPluginId);
    if (plugin != nullptr) plugin->SetHostObject(&g_host_object);
    return plugin;
  }

  // Everything a run leaves, so that the next apply is a first one again.
  void Clean() {
    // Errors are ignored, since on the first pass these files do not exist yet. The side files go
    // with the database because SQLite could apply a leftover journal or log to a new database of
    // the same name.
    std::error_code error;
    for (const char* name :
         {"WhiteList.dat", "WhiteList.dat-wal", "WhiteList.dat-shm", "WhiteList.dat-journal"}) {
      fs::remove(agent_dir_ + "/" + name, error);
    }
    for (const auto& entry : fs::directory_iterator(agent_dir_ + "/plugins", error)) {
      // kPluginFile is a path relative to the agent folder, so only its last part can be compared
      // with an entry here. The loaded plug-in stays; everything else in the folder goes.
      if (entry.path().filename() != fs::path(kPluginFile).filename())
        fs::remove(entry.path(), error);
    }
  }

 private:
  std::string agent_dir_;
  HMODULE module_ = nullptr;
  CreateFunPluginFn create_ = nullptr;
};

FunParamPtr BuildParam(const PolicyShape& shape, Variant variant, double* xml_bytes = nullptr) {
  std::string error;
  FunParamPtr param;
  {
    // The text is freed at the end of this block, so only the parsed parameter is in memory when
    // the delivery takes its starting size.
    const std::string xml = PolicyXml(shape, variant);
    if (xml_bytes != nullptr) *xml_bytes = static_cast<double>(xml.size());
    param.reset(FunParam::FromXml(xml, &error));
  }
  if (!param) {
    std::fprintf(stderr, "bench: the generated policy does not parse: %s\n", error.c_str());
    return param;
  }
  param->SetFunCode(kFunCodePolicy);
  param->SetFunIndex(7);
  return param;
}

// The order matters: freed heap is given back first, so that the new peak does not start from
// memory an earlier stage left behind.
void StartMemoryStage(Stage* stage) {
  TrimHeap();
  ResetPeakResident();
  stage->rss_before = ResidentBytes();
}

// Makes one policy call and waits for its outcome. Once a call was accepted, it returns only after
// the workers have ended, so the caller may then free the parameter and release the object.
Stage Deliver(IFunPlugin* plugin, FunParam* param, Expect expect) {
  Stage stage;
  g_watch.Reset();
  StartMemoryStage(&stage);
  const double start = NowMs();
  const int32_t result = plugin->HandleFunCode(param);
  const double returned = NowMs();
  stage.host_ms = returned - start;
  if (result != 0) {
    std::fprintf(stderr, "bench: the policy call returned %d\n", result);
    return stage;
  }
  double ended = 0;
  {
    std::unique_lock<std::mutex> lock(g_watch.mutex);
    // The state is tested before each sleep, so a result that came before the policy call returned
    // is not missed. The 20 ms limit on the sleep lets the timeout be checked even when nothing
    // wakes the thread.
    while (g_watch.failure.empty()) {
      ended = expect == Expect::kNotification ? g_watch.notified_ms : g_watch.no_change_ms;
      if (ended != 0 || NowMs() - start > kStageTimeoutMs) break;
      g_watch.changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!g_watch.failure.empty()) {
      std::fprintf(stderr, "bench: the run failed: %s %s\n", g_watch.failure.c_str(),
                   g_watch.store_line.c_str());
      // A failure line outweighs a result time seen in the same run: the stage then counts as not
      // ended.
      ended = 0;
    }
  }
  // Runs after the block above has released the mutex; holding it would block a worker inside the
  // listener and this wait would never end. The peak is read afterwards, so it includes the
  // workers' last steps.
  WaitForWorkers();
  stage.peak = PeakResidentBytes();
  if (ended == 0) {
    std::fprintf(stderr, "bench: the run ended without the %s\n",
                 expect == Expect::kNotification ? "notification" : "no-change line");
    return stage;
  }
  // With a start at 1000, a return at 1040 and a notification at 1300, the host part is 40 ms, the
  // worker part 260 and the total 300.
  stage.worker_ms = ended - returned;
  stage.total_ms = ended - start;
  stage.ok = true;
  return stage;
}

// Rows of the policy in the eight tables, read with the benchmark's own connection.
double StoredRows(const std::string& database) {
  sqlite3* db = nullptr;
  // Read-only, so a missing database is not created but gives -1, which matches no expected count.
  // The handle is closed even after a failed open, as SQLite requires.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  double rows = 0;
  for (const char* table :
       {"PROCESS_WHITELIST", "IP_WHITELIST", "REGKEY_WHITELIST", "dns_whitelist",
        "PROCESS_BLACKLIST", "IP_BLACKLIST", "REGKEY_BLACKLIST", "dns_blacklist"}) {
    sqlite3_stmt* statement = nullptr;
    const std::string sql =
        std::string("select count(*) from ") + table + " where PolicyId='" + kPlcId + "'";
    // A table whose query fails adds nothing to the sum. Finalizing is still correct then, since
    // SQLite accepts a null statement.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      rows += static_cast<double>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

double Mb(double bytes) { return bytes / (1024.0 * 1024.0); }

// Collects one stage over all repeats. Totals of 10, 12 and 40 ms report 12, so one slow pass does
// not shift the time, while the peak keeps the highest value.
struct StageSeries {
  std::vector<double> host, worker, total;
  double peak = 0;
  void Add(const Stage& stage) {
    host.push_back(stage.host_ms);
    worker.push_back(stage.worker_ms);
    total.push_back(stage.total_ms);
    peak = std::max(peak, stage.peak);
  }
  void Report(const std::string& name, const std::string& label, Results* results) const {
    const std::string key = name + "_" + label;
    results->Set(key + "_host_ms", Median(host));
    results->Set(key + "_worker_ms", Median(worker));
    results->Set(key + "_ms", Median(total));
    results->Set(key + "_peak_rss_mb", Mb(peak));
  }
};

}  // namespace

bool RunMinimalIntake(const PolicyShape& shape, Results* results) {
  const std::string& label = shape.label;
  FunParamPtr param = BuildParam(shape, Variant::kOriginal);
  if (!param) return false;
  RuleBlocks blocks;
  StartInstructionCount();
  const double start = NowMs();
  const size_t rules = MinimalIntake(param.get(), &blocks);
  results->Set("minimal_intake_" + label + "_ms", NowMs() - start);
  EndInstructionCount("instructions_minimal_intake_" + label);
  if (rules != static_cast<size_t>(shape.total())) {
    std::fprintf(stderr, "bench: the minimal intake read %zu rules of %d\n", rules, shape.total());
    return false;
  }
  return true;
}

bool RunPluginStages(const PolicyShape& shape, const DriverOptions& options, Results* results) {
  AgentSession session;
  if (!session.Open(options)) return false;
  const std::string& label = shape.label;
  const double rss_start = ResidentBytes();
  StageSeries apply, unchanged, reordered, changed;
  std::vector<double> close_ms;
  double close_peak = 0, retained = 0, xml_bytes = 0;

  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    session.Clean();

    IFunPlugin* plugin = session.NewObject();
    FunParamPtr param = BuildParam(shape, Variant::kOriginal, &xml_bytes);
    if (plugin == nullptr || !param) return false;
    StartInstructionCount();
    const Stage first = Deliver(plugin, param.get(), Expect::kNotification);
    EndInstructionCount("instructions_apply_" + label);
    param.reset();
    if (!first.ok) return false;
    apply.Add(first);
    if (repeat == 0) {
      const double rows = StoredRows(session.Database());
      results->Set("stored_rows_" + label, rows);
      if (rows != shape.total()) {
        std::fprintf(stderr, "bench: the store holds %.0f rows of %d\n", rows, shape.total());
        return false;
      }
      std::error_code error;
      results->Set("local_file_bytes_" + label,
                   static_cast<double>(fs::file_size(session.LocalFile(), error)));
      if (!options.local_file_copy.empty() &&
          !CopyOver(session.LocalFile(), options.local_file_copy)) {
        return false;
      }
      // What the object keeps of an applied policy once the host's parameter is gone.
      TrimHeap();
      retained = ResidentBytes() - rss_start;
    }
    plugin->Release();

    // An agent restart: a new object, the same policy, in order and then reordered.
    for (const Variant variant : {Variant::kOriginal, Variant::kReordered}) {
      plugin = session.NewObject();
      param = BuildParam(shape, variant);
      if (plugin == nullptr || !param) return false;
      StartInstructionCount();
      const Stage again = Deliver(plugin, param.get(), Expect::kNoChange);
      EndInstructionCount(std::string("instructions_") +
                          (variant == Variant::kOriginal ? "unchanged_" : "unchanged_reordered_") +
                          label);
      param.reset();
      plugin->Release();
      if (!again.ok) return false;
      (variant == Variant::kOriginal ? unchanged : reordered).Add(again);
    }

    // A changed policy in a new life, then its close.
    plugin = session.NewObject();
    param = BuildParam(shape, Variant::kChanged);
    if (plugin == nullptr || !param) return false;
    StartInstructionCount();
    const Stage change = Deliver(plugin, param.get(), Expect::kNotification);
    EndInstructionCount("instructions_changed_" + label);
    param.reset();
    if (!change.ok) return false;
    changed.Add(change);
    if (repeat == 0 && !options.changed_local_file_copy.empty() &&
        !CopyOver(session.LocalFile(), options.changed_local_file_copy)) {
      return false;
    }
    // The store is closed between operations: its file holds every row.
    if (repeat == 0 && !options.database_copy.empty() &&
        !CopyOver(session.Database(), options.database_copy)) {
      return false;
    }

    Stage close;
    StartMemoryStage(&close);
    FunParamPtr close_param(FunParam::Create());
    close_param->SetFunCode(kFunCodeClose);
    const double start = NowMs();
    plugin->HandleFunCode(close_param.get());
    close_ms.push_back(NowMs() - start);
    close_peak = std::max(close_peak, PeakResidentBytes());
    plugin->Release();
    std::error_code error;
    if (fs::exists(session.LocalFile(), error) || StoredRows(session.Database()) != 0) {
      std::fprintf(stderr, "bench: the close left the local file or rows behind\n");
      return false;
    }
  }

  apply.Report("apply", label, results);
  unchanged.Report("unchanged", label, results);
  reordered.Report("unchanged_reordered", label, results);
  changed.Report("changed", label, results);
  results->Set("close_" + label + "_ms", Median(close_ms));
  results->Set("close_" + label + "_peak_rss_mb", Mb(close_peak));

  // Where each stage starts a new peak, the process's peak is the highest of the stages'.
  const double peak = std::max(
      {PeakResidentBytes(), apply.peak, unchanged.peak, reordered.peak, changed.peak, close_peak});
  results->Set("rules_" + label, shape.total());
  results->Set("policy_xml_bytes_" + label, xml_bytes);
  results->Set("rss_start_" + label + "_mb", Mb(rss_start));
  results->Set("peak_rss_" + label + "_mb", Mb(peak));
  results->Set("bytes_per_rule_" + label, (peak - rss_start) / shape.total());
  if (PeakCommitBytes() > 0) results->Set("peak_commit_" + label + "_mb", Mb(PeakCommitBytes()));
  results->Set("retained_bytes_per_rule_" + label, retained / shape.total());
  return true;
}

}  // namespace edr_bench
