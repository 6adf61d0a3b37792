// edrhost run from a copy of the agent folder while one thing around the plug-in is broken:
// the store locked by another connection past the busy timeout, a store that is no database,
// a store behind a link, a plug-in folder it may not write, a file system that takes no more bytes,
// one of the libraries missing. Each fault gives a clear failure line and no crash, applies nothing
// in part and appends nothing that the next delivery appends again; once the fault is gone the same
// delivery succeeds, with every rule stored once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"
#include "tests/reliability/agent_state.h"
#include "tests/reliability/large_policy.h"
#include "tests/support/temp_dir.h"

namespace edr_reliability {
namespace {

using edr_host_test::AgentCopy;
using edr_test::FileExists;
using edr_test::ReadFileBytes;
using edr_test::WriteFileBytes;

const PolicyShape kOld{"fault-policy", "old", 64};
const PolicyShape kNew{"fault-policy", "new", 64};

constexpr char kPluginFile[] = "plugins/libEDRWhitelist.so";
constexpr char kHitTitle[] = "进程黑名单命中";
constexpr char kHitText[] = "evil.exe blocked";

// What the faulted run does.
enum class Step {
  kApply,  // delivers the new policy and waits for its run
  kClose,  // delivers the applied policy again (unchanged) and closes it
  kHit,    // sends one hit report
};

// Takes the fault away again.
using Repair = std::function<void()>;

struct FaultCase {
  const char* name;
  // Breaks the agent copy; what it returns mends it.
  std::function<Repair(const AgentCopy&)> inject;
  Step step;
  ChildOptions options;           // for the faulted run
  ChildOptions repaired_options;  // for the run after the repair
  int exit_status;
  // Each must be part of a log line at 0x80000 (for the plug-in itself: of edrhost's error).
  std::vector<std::string> failure_lines;
  // Each must be part of a line of the debugger output: the store library's reason.
  std::vector<std::string> debug_parts;
};

void Chmod(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Rename(const std::string& from, const std::string& to) {
  ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
}

// Another connection holds the store's write lock; the plug-in's batch waits out its busy
// timeout (5000 ms) and gives up.
Repair HoldStoreWriteLock(const AgentCopy& agent) {
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(agent.Database().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::shared_ptr<sqlite3> db(raw, sqlite3_close);
  EXPECT_EQ(opened, SQLITE_OK) << sqlite3_errmsg(raw);
  EXPECT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw);
  return
      [db] { EXPECT_EQ(sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK); };
}

Repair CorruptStore(const AgentCopy& agent) {
  const std::string database = agent.Database();
  const std::string good = ReadFileBytes(database);
  EXPECT_FALSE(good.empty());
  std::string garbage;
  while (garbage.size() < good.size()) garbage += "this is not a database, only text. ";
  WriteFileBytes(database, garbage);
  return [database, good, garbage] {
    EXPECT_EQ(ReadFileBytes(database), garbage) << "the corrupt store was written to";
    WriteFileBytes(database, good);
  };
}

// The child runs unprivileged: the agent folder and the store are open to it, the plug-in
// folder is not. Mode bits alone, so that the fault is the same whoever runs the test.
Repair ReadOnlyPluginFolder(const AgentCopy& agent) {
  Chmod(agent.temp_dir(), 0755);
  Chmod(agent.folder(), 0777);
  for (const std::string& name : edr_test::FolderEntries(agent.folder())) {
    if (name.rfind("WhiteList.dat", 0) == 0) Chmod(agent.Path(name), 0666);
  }
  Chmod(agent.Path("plugins"), 0555);
  const std::string plugins = agent.Path("plugins");
  return [plugins] { Chmod(plugins, 0777); };
}

// The store moved to another folder, a link to it in its place: the store library opens
// nothing through the link, so no database, -wal or -shm is made or changed where it leads.
Repair StoreBehindALink(const AgentCopy& agent) {
  const std::string elsewhere = agent.temp_dir() + "/elsewhere";
  EXPECT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  std::vector<std::string> moved;
  for (const std::string& name : edr_test::FolderEntries(agent.folder())) {
    if (name.rfind("WhiteList.dat", 0) != 0 || name == "WhiteList.dat.writelock") continue;
    Rename(agent.Path(name), edr_test::JoinPath(elsewhere, name));
    moved.push_back(name);
  }
  const std::string database = agent.Database();
  EXPECT_EQ(symlink((elsewhere + "/WhiteList.dat").c_str(), database.c_str()), 0);
  return [agent_folder = agent.folder(), elsewhere, moved, database] {
    EXPECT_EQ(edr_test::FolderEntries(elsewhere), moved) << "something was made where it leads";
    EXPECT_EQ(unlink(database.c_str()), 0);
    for (const std::string& name : moved) {
      Rename(edr_test::JoinPath(elsewhere, name), edr_test::JoinPath(agent_folder, name));
    }
  };
}

// For faults that live in the child's options only.
Repair NoFault(const AgentCopy&) {
  return [] {};
}

Repair MoveAway(const AgentCopy& agent, const std::string& name) {
  const std::string path = agent.Path(name);
  const std::string away = agent.temp_dir() + "/moved-away";
  Rename(path, away);
  return [path, away] { Rename(away, path); };
}

ChildOptions Unprivileged() {
  ChildOptions options;
  options.unprivileged = true;
  return options;
}

// The size of SQLite's WAL index (the -shm file): under this limit the store cannot even be
// opened; at it, it opens but takes no batch that changes all eight tables, since each
// changed page is one frame of 4 KB and more in the WAL. The local file of kNew is smaller.
constexpr long long kWalIndexSize = 32768;

// Every file the child writes stops at `bytes`, as on a full disk. The repair is a run
// without the limit.
ChildOptions FileSizeLimit(long long bytes) {
  ChildOptions options;
  options.file_size_limit = bytes;
  return options;
}

// edrhost's exit statuses: the plug-in logged a failure; the plug-in could not be loaded.
constexpr int kPluginFailureStatus = 5;
constexpr int kNoPluginStatus = 4;

const FaultCase kCases[] = {
    {"store locked on apply",
     HoldStoreWriteLock,
     Step::kApply,
     {},
     {},
     kPluginFailureStatus,
     {kWriteFailed},
     {"edrtelmStore:", "database is locked"}},
    {"store locked on close",
     HoldStoreWriteLock,
     Step::kClose,
     {},
     {},
     kPluginFailureStatus,
     {"ClearTableData failed!"},
     {"edrtelmStore:", "database is locked"}},
    {"store corrupt",
     CorruptStore,
     Step::kApply,
     {},
     {},
     kPluginFailureStatus,
     {kWriteFailed},
     {"edrtelmStore:", "file is not a database"}},
    {"plug-in folder read-only",
     ReadOnlyPluginFolder,
     Step::kApply,
     Unprivileged(),
     Unprivileged(),
     kPluginFailureStatus,
     {"Local policy XML file save failure!"},
     {}},
    {"file system full at the local file",
     NoFault,
     Step::kApply,
     FileSizeLimit(4096),
     {},
     kPluginFailureStatus,
     {"Local policy XML file save failure!"},
     {}},
    {"file system full at the store",
     NoFault,
     Step::kApply,
     FileSizeLimit(kWalIndexSize),
     {},
     kPluginFailureStatus,
     {kWriteFailed},
     {"edrtelmStore:", "the batch cannot commit"}},
    {"file system full on close",
     NoFault,
     Step::kClose,
     FileSizeLimit(kWalIndexSize),
     {},
     kPluginFailureStatus,
     {"ClearTableData failed!"},
     {"edrtelmStore:", "the batch cannot commit"}},
    {"store behind a link",
     StoreBehindALink,
     Step::kApply,
     {},
     {},
     kPluginFailureStatus,
     {kWriteFailed},
     {"edrtelmStore:", "its path leads through a link, which is not followed"}},
    {"store library missing",
     [](const AgentCopy& agent) { return MoveAway(agent, "edrtelmStore.dll"); },
     Step::kApply,
     {},
     {},
     kPluginFailureStatus,
     {kStoreLibraryMissing, kWriteFailed},
     {}},
    {"store library missing on close",
     [](const AgentCopy& agent) { return MoveAway(agent, "edrtelmStore.dll"); },
     Step::kClose,
     {},
     {},
     kPluginFailureStatus,
     {kStoreLibraryMissing, "ClearTableData failed!"},
     {}},
    {"base library missing",
     [](const AgentCopy& agent) { return MoveAway(agent, "telmBase.dll"); },
     Step::kHit,
     {},
     {},
     kPluginFailureStatus,
     {"LoadModule_And_InitBus LoadLibrary fail"},
     {}},
    {"plug-in library missing",
     [](const AgentCopy& agent) { return MoveAway(agent, kPluginFile); },
     Step::kApply,
     {},
     {},
     kNoPluginStatus,
     {"cannot load the plug-in library"},
     {}},
};

// What one case showed, for the summary table.
struct Outcome {
  std::string name;
  std::string failure;  // the first failure line
  bool applied_nothing;
  bool recovered;
};

// The first of `texts` that contains `part`, without the plug-in's prefix, and with the
// path into the test's directory shortened.
std::string FirstWith(const std::vector<std::string>& texts, const std::string& part) {
  for (std::string text : texts) {
    if (text.find(part) == std::string::npos) continue;
    if (text.rfind("EDRWhitelist:", 0) == 0) text.erase(0, 13);
    const size_t inside = text.find("/edr-test-");  // a test's temporary directory
    if (inside != std::string::npos) {
      size_t start = inside;
      while (start > 0 && text[start - 1] != ' ' &&
             static_cast<unsigned char>(text[start - 1]) < 0x80) {
        --start;
      }
      const size_t end = text.find_first_of(" ,:", inside);
      text.replace(start, (end == std::string::npos ? text.size() : end) - start, "<path>");
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  return "(none)";
}

// The failed checks of the running test so far.
int FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

std::vector<Outcome>& Outcomes() {
  static std::vector<Outcome> outcomes;
  return outcomes;
}

class FaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void TearDownTestSuite() {
    std::cout << "faults\n  fault | failure line | applied nothing | next delivery\n";
    for (const Outcome& o : Outcomes()) {
      std::cout << "  " << o.name << " | " << o.failure << " | "
                << (o.applied_nothing ? "yes" : "NO") << " | "
                << (o.recovered ? "applied" : "FAILED") << "\n";
    }
  }

  void SetUp() override {
    old_xml_ = agent_.temp_dir() + "/old.xml";
    new_xml_ = agent_.temp_dir() + "/new.xml";
    WriteFileBytes(old_xml_, PolicyXml(kOld));
    WriteFileBytes(new_xml_, PolicyXml(kNew));
    local_file_ = agent_.LocalPolicyFile(kOld.plcId);
    const ChildResult run = RunEdrhost(agent_, {"apply", old_xml_});
    ASSERT_EQ(run.exit_status, 0) << run.err;
    old_document_ = ReadFileBytes(local_file_);
    old_rows_ = CountPolicyRows(agent_.Database(), kOld.plcId);
    ASSERT_EQ(old_rows_, RulesPerTable(kOld)) << Describe(old_rows_);
  }

  std::vector<std::string> StepArgs(Step step) const {
    switch (step) {
      case Step::kApply:
        return {"apply", new_xml_};
      case Step::kClose:
        return {"policy", old_xml_, "close"};
      case Step::kHit:
        break;
    }
    return {"hit", kOld.plcId, kHitTitle, kHitText};
  }

  AgentCopy agent_;
  std::string old_xml_, new_xml_, local_file_, old_document_;
  TableCounts old_rows_{};
};

TEST_P(FaultTest, FailsCleanlyAndTheNextDeliveryApplies) {
  const FaultCase& fault = GetParam();
  Outcome outcome{fault.name, "", false, false};

  const Repair repair = fault.inject(agent_);
  if (HasFatalFailure()) return;
  const ChildResult run = RunEdrhost(agent_, StepArgs(fault.step), fault.options);
  const std::vector<Json::Value> events = EventsOf(run);
  EXPECT_EQ(run.exit_status, fault.exit_status) << run.err << run.out;
  ASSERT_NE(run.exit_status, kChildSetupFailed);

  // The failure is told, at the failure level, and nothing after it claims success.
  std::vector<std::string> failures = LogTexts(events, kFailureLevel);
  if (fault.exit_status == kNoPluginStatus) failures = {run.err};
  for (const std::string& part : fault.failure_lines) {
    EXPECT_TRUE(AnyContains(failures, part)) << "no failure line with \"" << part << "\"\n"
                                             << run.out << run.err;
  }
  const std::vector<std::string> debug = DebugTexts(events);
  for (const std::string& part : fault.debug_parts) {
    EXPECT_TRUE(AnyContains(debug, part)) << "no debugger line with \"" << part << "\"\n"
                                          << run.out;
  }
  outcome.failure = FirstWith(failures, fault.failure_lines.front());
  if (!fault.debug_parts.empty()) {
    outcome.failure += " / " + FirstWith(debug, fault.debug_parts.back());
  }
  EXPECT_FALSE(CompletionAfterFailure(events)) << run.out;
  EXPECT_FALSE(AnyContains(LogTexts(events, 0x20000), kWriteSucceeded)) << run.out;
  EXPECT_TRUE(edr_host_test::EventsOf(events, "notify").empty()) << run.out;

  // Nothing of the faulted step took effect: the file is the old document whole (a close
  // whose deletes failed has put it back, and left no marker); and once mended (a corrupt
  // store put back as it was) the store holds the old rows, all of them.
  const std::string file = FileExists(local_file_) ? ReadFileBytes(local_file_) : "<none>";
  EXPECT_TRUE(file == old_document_) << "the local file changed: " << file.size() << " bytes";
  EXPECT_EQ(TemporaryFiles(agent_.Path("plugins")), std::vector<std::string>{});
  EXPECT_EQ(ClosingMarkers(agent_.Path("plugins")), std::vector<std::string>{});
  repair();
  const TableCounts rows = CountPolicyRows(agent_.Database(), kOld.plcId);
  EXPECT_EQ(rows, old_rows_) << Describe(rows);
  outcome.applied_nothing = !HasFailure();
  const int failures_before_repair = FailureCount();

  // Mended, the same delivery applies: every rule of the new policy stored exactly once,
  // the file names it, and a hit report reaches the host.
  const ChildResult next = RunEdrhost(
      agent_, {"apply", new_xml_, "hit", kOld.plcId, kHitTitle, kHitText}, fault.repaired_options);
  const std::vector<Json::Value> next_events = EventsOf(next);
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(LogTexts(next_events, kFailureLevel), std::vector<std::string>{}) << next.out;
  EXPECT_TRUE(AnyContains(LogTexts(next_events, 0x20000), kWriteSucceeded)) << next.out;
  const TableCounts next_rows = CountPolicyRows(agent_.Database(), kNew.plcId);
  EXPECT_EQ(next_rows, rows + RulesPerTable(kNew)) << Describe(next_rows);
  EXPECT_EQ(MissingRules(agent_.Database(), kNew), "");
  const std::string document = ReadFileBytes(local_file_);
  for (size_t list = 0; list < 8; ++list) {
    for (const std::string& key : RuleKeys(kNew, list)) {
      EXPECT_NE(document.find("\"" + key + "\""), std::string::npos) << "the file lacks " << key;
    }
  }
  EXPECT_EQ(document.find("\"old-"), std::string::npos) << "the file still holds the old policy";
  const std::vector<Json::Value> hits = edr_host_test::EventsOf(next_events, "hit");
  ASSERT_EQ(hits.size(), 1u) << next.out;
  EXPECT_EQ(hits[0]["param"].asInt(), 1);
  EXPECT_EQ(hits[0]["alarmTitle"].asString(), kHitTitle);
  EXPECT_EQ(TemporaryFiles(agent_.Path("plugins")), std::vector<std::string>{});
  outcome.recovered = FailureCount() == failures_before_repair;
  Outcomes().push_back(outcome);
}

void PrintTo(const FaultCase& fault, std::ostream* out) { *out << fault.name; }

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace edr_reliability
