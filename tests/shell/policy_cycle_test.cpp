// Policies delivered to the built plug-in from a test host: results, the run, the local file,
// the store rows and the notifications, and the close that undoes them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform_testing.h"
#include "plugin/store/store_lock.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

std::string Policy(const std::string& plcId, const std::string& black_process_name = "evil.exe") {
  return "<policy plcId=\"" + plcId +
         "\">"
         "<list WhiteListType=\"0\" state=\"enabled\">"
         "<item Name=\"notepad.exe\" PrimaryFileName=\"notepad.exe\" Md5=\"abc\" Relations=\"1\"/>"
         "</list>"
         "<list WhiteListType=\"1\" state=\"enabled\">"
         "<item IPv4IPv6=\"4\" address=\"10.0.0.1\" ProcAssociateType=\"1\" "
         "ProcAssociateNames=\"a.exe\"/>"
         "</list>"
         "<list WhiteListType=\"2\" state=\"enabled\">"
         "<item Regkey=\"HKLM\\Software\\Agent\" Regkeyname=\"v\" Regkeyvalue=\"1\"/></list>"
         "<list WhiteListType=\"3\" state=\"enabled\"><item DnsType=\"1\" "
         "DnsName=\"example.com\"/></list>"
         "<list BlackListType=\"0\" state=\"enabled\">"
         "<item Name=\"" +
         black_process_name +
         "\" Disposal=\"1\" Audit=\"1\" Alarm=\"1\" "
         "AlarmTitle=\"Evil\">evil process started</item></list>"
         "<list BlackListType=\"1\" state=\"enabled\">"
         "<item IPv4IPv6=\"4\" address=\"6.6.6.6\" Disposal=\"2\" AlarmTitle=\"Bad IP\">bad "
         "ip</item>"
         "</list>"
         "<list BlackListType=\"2\" state=\"enabled\">"
         "<item Regkey=\"HKCU\\Run\" Regkeyname=\"evil\" AlarmTitle=\"Run key\">run "
         "key</item></list>"
         "<list BlackListType=\"3\" state=\"enabled\"><item DnsType=\"2\" "
         "DnsName=\"evil.example\"/>"
         "</list></policy>";
}

// Rows of each policy table with the given PolicyId; -1 for a table that does not exist.
std::vector<int64_t> RowCounts(const TestHost& host, const std::string& plcId) {
  const SqliteRows store(host.database_path());
  std::vector<int64_t> counts;
  counts.reserve(kPolicyTables.size());
  for (const char* table : kPolicyTables) {
    counts.push_back(store.CountWhere(table, "PolicyId", plcId).value_or(-1));
  }
  return counts;
}

WideString UpdateMessage(char type) {
  return FromUtf8(std::string("{\"jdata\":[{\"WhiteListUpdateType\":\"") + type +
                  "\"}],\"maxCode\":\"10040150\",\"minCode\":\"10040180\"}\n");
}

// A new life of the plug-in (as when the agent restarts it), delivered `policy` and done with
// its run; what the recorder holds is this life's alone.
IFunPlugin* DeliverInNewLife(TestHost& host, const std::string& policy) {
  host.recorder().Reset();
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendPolicy(plugin, policy), 0);
  host.WaitForRuns();
  return plugin;
}

// True once `done` is; false when it is not by the limit, which only a stuck run reaches.
constexpr std::chrono::milliseconds kWaitStep(10);
constexpr int kWaitSteps = 500;
template <typename Condition>
bool WaitUntil(Condition done) {
  for (int i = 0; i < kWaitSteps && !done(); ++i) std::this_thread::sleep_for(kWaitStep);
  return done();
}

// True when a host line at `level` holds `part`.
bool HasLine(TestHost& host, uint32_t level, const WideString& part) {
  for (const HostLogLine& line : host.recorder().HostLines()) {
    if (line.level == level && line.text.find(part) != WideString::npos) return true;
  }
  return false;
}

// The store held by another connection in an exclusive transaction until Commit: a run or a
// close that needs it waits.
class StoreBlocker {
 public:
  explicit StoreBlocker(const TestHost& host, const char* begin = "BEGIN EXCLUSIVE;") {
    began_ = sqlite3_open(host.database_path().c_str(), &db_) == SQLITE_OK &&
             sqlite3_exec(db_, begin, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~StoreBlocker() { sqlite3_close(db_); }
  StoreBlocker(const StoreBlocker&) = delete;
  StoreBlocker& operator=(const StoreBlocker&) = delete;

  bool began() const { return began_; }
  int Commit() { return sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
  bool began_ = false;
};

// Another writer of the store (another agent process, say) that holds its lock until Release.
// The lock is its holding thread's, which may take it again: the other writer needs a thread
// of its own.
class OtherWriter {
 public:
  explicit OtherWriter(const TestHost& host)
      : taken_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        thread_([this, &host] {
          const StoreLock lock(host.database_path());
          if (lock.held()) SetEvent(taken_);
          WaitForSingleObject(release_, INFINITE);
        }) {}
  ~OtherWriter() {
    Release();
    CloseHandle(taken_);
    CloseHandle(release_);
  }
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  // Whether it holds the lock by now.
  bool Holds() { return WaitForSingleObject(taken_, 5000) == WAIT_OBJECT_0; }
  void Release() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE const taken_;
  HANDLE const release_;
  std::thread thread_;
};

// The same policy delivered again: every list unchanged, nothing announced, rows and file as
// they were.
void ExpectUnchanged(TestHost& host, const std::string& plcId, const std::string& file_before) {
  size_t unchanged_lines = 0;
  for (const WideString& line : host.recorder().PluginMessages()) {
    unchanged_lines += line.find(WIDE("未发生变化!")) != WideString::npos ? 1 : 0;
  }
  EXPECT_EQ(unchanged_lines, 8u);
  EXPECT_TRUE(host.recorder().HasMessage(
      WIDE("EDRWhiteList policy processing completion,policy no change!")));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  EXPECT_EQ(RowCounts(host, plcId), std::vector<int64_t>(8, 1));
  EXPECT_EQ(ReadFileBytes(host.LocalPolicyPath(plcId)), file_before);
}

// A close: the policy's file and rows are gone.
void CloseAndExpectGone(TestHost& host, IFunPlugin* plugin, const std::string& plcId) {
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_FALSE(FileExists(host.LocalPolicyPath(plcId)));
  EXPECT_EQ(RowCounts(host, plcId), std::vector<int64_t>(8, 0));
}

TEST(FunCodes, ResultsAndMessages) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_EQ(plugin->HandleFunCode(nullptr), 5);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("pParam is empty or FUNCODE failed!")));
  FunParamPtr without_code(FunParam::Create());
  EXPECT_EQ(plugin->HandleFunCode(without_code.get()), 5);
  EXPECT_EQ(host.SendCode(plugin, 3), 0);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("FUN CODE NOTIFY OPEN!")));
  EXPECT_EQ(host.SendCode(plugin, 0), 1);
  EXPECT_EQ(host.SendCode(plugin, 0x10040102), 1);
  EXPECT_EQ(host.recorder().CountMessage(WIDE("Receive the unknown FunCode")), 2u);
  EXPECT_TRUE(host.recorder().Notifications().empty());
  plugin->Release();
}

TEST(PolicyCycle, FullCycleThenUnchangedAfterRestartThenClose) {
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("p1"));

  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_TRUE(FileExists(host.LocalPolicyPath("p1")));
  EXPECT_EQ(RowCounts(host, "p1"), std::vector<int64_t>(8, 1));
  auto notes = host.recorder().Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].event, 0x201);
  EXPECT_EQ(notes[0].max_code, 0x10040150);
  EXPECT_EQ(notes[0].min_code, 0x10040180);
  EXPECT_EQ(notes[0].message, UpdateMessage('3'));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("MBC_EventNotify white list success.")));

  // The agent restarts the plug-in: released without a close, a new object, same policy.
  plugin->Release();
  const std::string file_before = ReadFileBytes(host.LocalPolicyPath("p1"));
  plugin = DeliverInNewLife(host, Policy("p1"));
  ExpectUnchanged(host, "p1", file_before);

  CloseAndExpectGone(host, plugin, "p1");
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData successful!")));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Close fun end!")));
  notes = host.recorder().Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, UpdateMessage('3'));
  plugin->Release();
}

TEST(PolicyCycle, BlackChangeAloneWritesOnlyBlackTables) {
  TestHost host;
  DeliverInNewLife(host, Policy("p2"))->Release();
  IFunPlugin* const plugin = DeliverInNewLife(host, Policy("p2", "worse.exe"));
  const auto notes = host.recorder().Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, UpdateMessage('2'));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("进程黑名单已发生变化!")));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("IP地址黑名单未发生变化!")));
  // Rows are appended: the black tables hold both writes, the white tables the first only.
  EXPECT_EQ(RowCounts(host, "p2"), (std::vector<int64_t>{1, 1, 1, 1, 2, 2, 2, 2}));
  plugin->Release();
}

TEST(PolicyCycle, NotificationRefusedOrWithoutMainBusCallIsLoggedAsFailed) {
  {
    TestHost host;
    IFunPlugin* plugin = host.StartWhitelist();
    host.recorder().notify_result = 1;
    host.SendPolicy(plugin, Policy("n1"));
    host.WaitForRuns();
    EXPECT_EQ(host.recorder().Notifications().size(), 1u);
    EXPECT_TRUE(host.recorder().HasMessage(WIDE("MBC_EventNotify white list faild.")));
    plugin->Release();
  }
  {
    TestHost host;
    // No main-bus call was ever handed over: the message is built and logged, not sent.
    IFunPlugin* plugin = host.CreateFunPlugin(kWhitelistPluginId);
    host.SendPolicy(plugin, Policy("n2"));
    host.WaitForRuns();
    EXPECT_TRUE(host.recorder().HasMessage(UpdateMessage('3')));
    EXPECT_TRUE(host.recorder().HasMessage(WIDE("MBC_EventNotify white list faild.")));
    EXPECT_TRUE(host.recorder().Notifications().empty());
    EXPECT_EQ(RowCounts(host, "n2"), std::vector<int64_t>(8, 1));
    plugin->Release();
  }
}

TEST(PolicyCycle, OnePolicyPerOpenCloseCycle) {
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("p3"));
  // Refused also long after the first run ended, and its contents are not read.
  EXPECT_EQ(host.SendPolicy(plugin, Policy("other")), 1);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("There is a policy running!")));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("other")));
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_EQ(host.SendPolicy(plugin, Policy("p3")), 0);
  host.WaitForRuns();
  EXPECT_EQ(host.recorder().CountMessage(WIDE("Policy content is writen to db succesful!")), 2u);
  EXPECT_EQ(RowCounts(host, "p3"), std::vector<int64_t>(8, 1));
  plugin->Release();
}

TEST(PolicyCycle, EmptyPolicyTouchesNothing) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendPolicy(plugin,
                            "<policy plcId=\"empty\"><list WhiteListType=\"0\" "
                            "state=\"disabled\"><item Name=\"x\"/></list></policy>"),
            0);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("New Policy is empty!")));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("empty")));
  EXPECT_FALSE(FileExists(host.database_path()));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  plugin->Release();
}

TEST(PolicyCycle, CloseWithoutPolicyDeletesTheRowsWithoutPlcId) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  // A new store holds no rows: there is nothing to delete, and that is no failure.
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData successful!")));
  EXPECT_FALSE(host.recorder().HasMessage(WIDE("ClearTableData failed!")));
  host.recorder().Reset();

  EXPECT_EQ(host.SendPolicy(plugin, Policy("kept")), 0);
  host.WaitForRuns();
  plugin->Release();
  host.recorder().Reset();
  plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData successful!")));
  const auto notes = host.recorder().Notifications();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, UpdateMessage('3'));
  // Only rows without a plcId went; the other policy's rows and file stay.
  EXPECT_EQ(RowCounts(host, "kept"), std::vector<int64_t>(8, 1));
  EXPECT_TRUE(FileExists(host.LocalPolicyPath("kept")));
  plugin->Release();
}

TEST(PolicyCycle, FailedStoreWriteIsNotAnnouncedAndIsAppliedAgainLater) {
  TestHost host(AgentFolderOptions{/*with_store_library=*/false, /*with_base_library=*/true});
  IFunPlugin* plugin = host.StartWhitelist();
  host.SendPolicy(plugin, Policy("p4"));
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("找不到“edrtelmStore.dll”文件！")));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db fai!")));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  // The file of a policy that never reached the store is not kept.
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p4")));

  host.SendCode(plugin, 4);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData failed!")));
  CopyFile(EDR_STORE_LIBRARY_PATH, JoinPath(host.agent_dir(), "edrtelmStore.dll"));
  host.recorder().Reset();
  host.SendPolicy(plugin, Policy("p4"));
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_EQ(RowCounts(host, "p4"), std::vector<int64_t>(8, 1));
  EXPECT_TRUE(FileExists(host.LocalPolicyPath("p4")));
  plugin->Release();
}

// A reader that holds the local file without sharing its deletion (a scanner, a backup):
// Windows refuses to move the new file over it. Held past the run's wait, the run stops
// before the store, announces nothing and leaves rows and file as they were; let go while the
// run waits, the run goes on, and the changed side's rows are stored once.
TEST(PolicyCycle, AReaderHoldingTheLocalFileIsWaitedForBeforeTheStore) {
  TestHost host;
  DeliverInNewLife(host, Policy("held"))->Release();
  ASSERT_EQ(RowCounts(host, "held"), std::vector<int64_t>(8, 1));
  const std::string file = host.LocalPolicyPath("held");
  const std::string old_bytes = ReadFileBytes(file);
  const auto hold = [&] {
    return CreateFileW(FromUtf8(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };

  HANDLE reader = hold();
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("held", "worse.exe"));
  EXPECT_TRUE(HasLine(host, 0x80000, WIDE("claiming the file's place failed, error 32")));
  EXPECT_FALSE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  EXPECT_EQ(RowCounts(host, "held"), std::vector<int64_t>(8, 1));
  EXPECT_EQ(ReadFileBytes(file), old_bytes);
  CloseHandle(reader);
  plugin->Release();

  reader = hold();
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  host.recorder().Reset();
  plugin = host.StartWhitelist();
  host.SendPolicy(plugin, Policy("held", "worse.exe"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  CloseHandle(reader);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_EQ(host.recorder().Notifications().size(), 1u);
  EXPECT_EQ(RowCounts(host, "held"), (std::vector<int64_t>{1, 1, 1, 1, 2, 2, 2, 2}));
  EXPECT_NE(ReadFileBytes(file), old_bytes);
  EXPECT_FALSE(FileExists(file + ".old"));
  plugin->Release();
}

TEST(PolicyCycle, RejectedBatchChangesNothing) {
  TestHost host;
  // A table of another shape makes the INSERTs into it fail.
  ExecSql(host.database_path(),
          "CREATE TABLE dns_blacklist(id INTEGER PRIMARY KEY, only_one TEXT)");
  IFunPlugin* plugin = host.StartWhitelist();
  host.SendPolicy(plugin, Policy("p5"));
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db fai!")));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  // The whole batch was rolled back: not even the white tables were created.
  EXPECT_FALSE(TableExists(host.database_path(), "PROCESS_WHITELIST"));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p5")));
  plugin->Release();
}

TEST(PolicyCycle, CloseDuringSlowRunWaitsForIt) {
  TestHost host;
  // Without the store held the run would not be slow, and the test would prove nothing.
  StoreBlocker blocker(host, "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE;");
  ASSERT_TRUE(blocker.began());

  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_EQ(host.SendPolicy(plugin, Policy("p6")), 0);
  // The store is let go only once the run waits for it (its file is staged) and the close
  // has come (it waits for the run); both show within moments.
  bool close_came_during_run = false;
  int commit = SQLITE_ERROR;
  std::thread releaser([&] {
    for (int i = 0; i < 500 && !close_came_during_run; ++i) {
      close_came_during_run =
          host.recorder().HasMessage(WIDE("FUN CODE NOTIFY CLOSE!")) &&
          host.recorder().HasMessage(WIDE("Local policy XML file save completion!")) &&
          !host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!"));
      if (!close_came_during_run) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    commit = blocker.Commit();
  });
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  releaser.join();
  EXPECT_TRUE(close_came_during_run);
  EXPECT_EQ(commit, SQLITE_OK);

  const auto messages = host.recorder().PluginMessages();
  const auto at = [&](const WCHAR* text) {
    return std::find(messages.begin(), messages.end(), WideString(text)) - messages.begin();
  };
  const auto written = at(WIDE("Policy content is writen to db succesful!"));
  ASSERT_LT(static_cast<size_t>(written), messages.size());
  EXPECT_LT(written, at(WIDE("ClearTableData successful!")));
  // The close's deletes ran after the run's inserts.
  EXPECT_EQ(RowCounts(host, "p6"), std::vector<int64_t>(8, 0));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p6")));
  plugin->Release();
}

// A wait for the plug-in's runs ends at its limit while a run goes on (here one that waits for
// the store), and says so; once the run can end, the wait sees it end.
TEST(PolicyCycle, AWaitForTheRunsEndsAtItsLimitWhileARunGoesOn) {
  TestHost host;
  StoreBlocker blocker(host);
  ASSERT_TRUE(blocker.began());
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_EQ(host.SendPolicy(plugin, Policy("p12")), 0);
  // The run has staged its file and waits for the store, which it cannot have.
  ASSERT_TRUE(WaitUntil(
      [&] { return host.recorder().HasMessage(WIDE("Local policy XML file save completion!")); }));
  EXPECT_FALSE(WaitForPluginRuns(std::chrono::milliseconds(0)));

  EXPECT_EQ(blocker.Commit(), SQLITE_OK);
  EXPECT_TRUE(host.WaitForRuns());
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  plugin->Release();
}

// The log reads in the order of the work: the intake's lines, then the file's, then the run's.
TEST(PolicyCycle, TheLocalFilesLinesFollowTheIntakesLines) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_EQ(host.SendPolicy(plugin, Policy("order", std::string(100000, 'n'))), 0);
  host.WaitForRuns();
  const std::vector<WideString> messages = host.recorder().PluginMessages();
  const auto position = [&messages](const WideString& start) {
    for (size_t i = 0; i < messages.size(); ++i) {
      if (messages[i].compare(0, start.size(), start) == 0) return i;
    }
    return messages.size();
  };
  const size_t received = position(WIDE("Receive policy!"));
  const size_t skipped = position(WIDE("Rule skipped, a value is too long for its field!"));
  const size_t not_there = position(WIDE("Load XML failure! path="));
  const size_t saved = position(WIDE("Local policy XML file save completion!"));
  ASSERT_LT(saved, messages.size());
  EXPECT_LT(received, skipped);
  EXPECT_LT(skipped, not_there);
  EXPECT_LT(not_there, saved);
  plugin->Release();
}

// A worker that cannot start applies nothing, says so, and leaves the cycle open: the next
// delivery runs, and a close has no run to wait for.
// No thread can be started.
constexpr LONG kEveryThreadStart = 1000;

TEST(PolicyCycle, AWorkerThatCannotStartLeavesTheCycleOpen) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  FailThreadStartsForTesting(kEveryThreadStart);
  EXPECT_EQ(host.SendPolicy(plugin, Policy("stalled")), 0);
  EXPECT_TRUE(
      host.recorder().HasMessage(WIDE("The policy run cannot be started: no thread, error 8!")));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("stalled")));
  EXPECT_FALSE(FileExists(host.database_path()));

  FailThreadStartsForTesting(0);
  EXPECT_EQ(host.SendPolicy(plugin, Policy("stalled")), 0);
  host.WaitForRuns();
  EXPECT_EQ(RowCounts(host, "stalled"), std::vector<int64_t>(8, 1));
  EXPECT_TRUE(FileExists(host.LocalPolicyPath("stalled")));

  FailThreadStartsForTesting(kEveryThreadStart);
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_EQ(host.SendPolicy(plugin, Policy("again")), 0);
  EXPECT_EQ(host.SendCode(plugin, 4), 0);  // no run to wait for
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Close fun end!")));
  FailThreadStartsForTesting(0);
  plugin->Release();
}

// A delivery whose run could not start leaves its lists: the next delivery to the same object
// is compared with them where the local file has gone since, as with the file's own.
TEST(PolicyCycle, ARunThatCouldNotStartLeavesItsListsForTheNextDelivery) {
  TestHost host;
  DeliverInNewLife(host, Policy("p1"))->Release();
  const std::string file = host.LocalPolicyPath("p1");
  ASSERT_TRUE(FileExists(file));
  IFunPlugin* plugin = host.StartWhitelist();
  FailThreadStartsForTesting(kEveryThreadStart);
  EXPECT_EQ(host.SendPolicy(plugin, Policy("p1")), 0);
  FailThreadStartsForTesting(0);
  ASSERT_TRUE(
      host.recorder().HasMessage(WIDE("The policy run cannot be started: no thread, error 8!")));
  std::filesystem::remove(file);
  host.recorder().Reset();
  EXPECT_EQ(host.SendPolicy(plugin, Policy("p1")), 0);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(
      WIDE("EDRWhiteList policy processing completion,policy no change!")));
  EXPECT_FALSE(FileExists(file));
  plugin->Release();
}

// The local file names a policy only once the store holds its rows: while the store's
// batch waits, the file is still the old one, and a batch that fails leaves it so.
TEST(PolicyCycle, TheLocalFileFollowsTheStoreAndNeverRunsAhead) {
  TestHost host;
  DeliverInNewLife(host, Policy("p7"))->Release();
  const std::string first_file = ReadFileBytes(host.LocalPolicyPath("p7"));

  std::optional<StoreBlocker> blocker(std::in_place, host);
  ASSERT_TRUE(blocker->began());
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_EQ(host.SendPolicy(plugin, Policy("p7", "worse.exe")), 0);
  // The new document is staged beside the file before the batch is tried.
  const std::string staged = host.LocalPolicyPath("p7") + ".tmp";
  EXPECT_TRUE(WaitUntil([&] { return FileExists(staged); }));
  // Once the run holds the file's place for the move (right after staging), a reader that
  // would keep it from moving cannot open the file until the batch is done.
  HANDLE blocking_reader = INVALID_HANDLE_VALUE;
  DWORD refusal = ERROR_SUCCESS;
  for (int i = 0; i < 500; ++i) {
    blocking_reader =
        CreateFileW(FromUtf8(host.LocalPolicyPath("p7")).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (blocking_reader == INVALID_HANDLE_VALUE) {
      refusal = GetLastError();
      break;
    }
    CloseHandle(blocking_reader);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(blocking_reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(refusal, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(edr_test::ReadFileSharingDeletion(host.LocalPolicyPath("p7")), first_file);
  blocker->Commit();
  blocker.reset();
  host.WaitForRuns();
  const std::string second_file = ReadFileBytes(host.LocalPolicyPath("p7"));
  EXPECT_NE(second_file, first_file);
  EXPECT_FALSE(FileExists(staged));
  EXPECT_EQ(SqliteRows(host.database_path()).Count("PROCESS_BLACKLIST").value_or(-1), 2);
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  plugin->Release();

  // A batch that fails: the file that was there stays, nothing is staged, and the same policy
  // delivered again counts as changed and reaches the store.
  DeliverInNewLife(host, Policy("p8"))->Release();
  const std::string p8_file = ReadFileBytes(host.LocalPolicyPath("p8"));
  ExecSql(host.database_path(), "ALTER TABLE PROCESS_BLACKLIST RENAME TO PROCESS_BLACKLIST_OLD");
  ExecSql(host.database_path(), "CREATE TABLE PROCESS_BLACKLIST(id INTEGER PRIMARY KEY, x TEXT)");
  plugin = DeliverInNewLife(host, Policy("p8", "worse.exe"));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db fai!")));
  EXPECT_EQ(ReadFileBytes(host.LocalPolicyPath("p8")), p8_file);
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p8") + ".tmp"));
  plugin->Release();

  ExecSql(host.database_path(), "DROP TABLE PROCESS_BLACKLIST");
  ExecSql(host.database_path(), "ALTER TABLE PROCESS_BLACKLIST_OLD RENAME TO PROCESS_BLACKLIST");
  plugin = DeliverInNewLife(host, Policy("p8", "worse.exe"));
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_NE(ReadFileBytes(host.LocalPolicyPath("p8")), p8_file);
  plugin->Release();
}

// A close removes the file before the rows: while its deletes wait for the store, the file
// is already gone, so a close cut short there cannot leave a file without its rows.
TEST(PolicyCycle, CloseRemovesTheFileBeforeTheRows) {
  TestHost host;
  IFunPlugin* const plugin = DeliverInNewLife(host, Policy("p9"));
  ASSERT_TRUE(FileExists(host.LocalPolicyPath("p9")));

  StoreBlocker blocker(host);
  ASSERT_TRUE(blocker.began());
  std::thread closer([&] { host.SendCode(plugin, 4); });
  EXPECT_TRUE(WaitUntil([&] { return !FileExists(host.LocalPolicyPath("p9")); }));
  blocker.Commit();
  closer.join();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData successful!")));
  EXPECT_EQ(RowCounts(host, "p9"), std::vector<int64_t>(8, 0));
  plugin->Release();
}

// Another writer of the store (another agent process, say) holds its lock: the run stages
// nothing until the lock is free and then writes file and rows whole, and so does the close.
TEST(PolicyCycle, ARunWaitsForAnotherWriterOfTheStore) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  OtherWriter other_writer(host);
  ASSERT_TRUE(other_writer.Holds());

  host.SendPolicy(plugin, Policy("p11"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p11")));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("p11") + ".tmp"));
  EXPECT_FALSE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  other_writer.Release();
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_TRUE(FileExists(host.LocalPolicyPath("p11")));
  EXPECT_EQ(RowCounts(host, "p11"), std::vector<int64_t>(8, 1));

  CloseAndExpectGone(host, plugin, "p11");
  plugin->Release();
}

// A file that cannot be saved (here a folder in its place) stops the run before the store:
// no completion line, no rows, no notification, however often the policy comes.
TEST(PolicyCycle, AFileThatCannotBeSavedAppendsNothing) {
  TestHost host;
  std::filesystem::create_directory(host.LocalPolicyPath("p10"));
  for (int delivery = 0; delivery < 3; ++delivery) {
    IFunPlugin* const plugin = DeliverInNewLife(host, Policy("p10"));
    EXPECT_FALSE(host.recorder().HasMessage(WIDE("Local policy XML file save completion!")));
    EXPECT_FALSE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
    EXPECT_TRUE(host.recorder().Notifications().empty());
    plugin->Release();
  }
  // No table was made, no row written. (Where the statements are built beside the staging,
  // the highest ids were read, which makes the store's file.)
  if (FileExists(host.database_path())) {
    EXPECT_EQ(RowCounts(host, "p10"), std::vector<int64_t>(8, -1));
  }
  EXPECT_TRUE(HasLine(host, 0x80000, WIDE("Local policy XML file save failure!")));

  std::filesystem::remove(host.LocalPolicyPath("p10"));
  IFunPlugin* const plugin = DeliverInNewLife(host, Policy("p10"));
  EXPECT_EQ(RowCounts(host, "p10"), std::vector<int64_t>(8, 1));
  plugin->Release();
}

// Text outside the system's ANSI code page, in the values and in the plcId: the local file
// keeps it whole, so that the same policy delivered again is unchanged, and the close finds
// the file by its name.
struct OutsideCodePageCase {
  const char* name;
  UINT code_page;
  const char* plcId;
  const char* process_name;
};

class OutsideCodePage : public ::testing::TestWithParam<OutsideCodePageCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SetAnsiCodePageForTesting(GetParam().code_page)); }
  void TearDown() override { SetAnsiCodePageForTesting(CP_UTF8); }
};

TEST_P(OutsideCodePage, TheSamePolicyAgainIsUnchangedAndTheCloseRemovesIt) {
  const OutsideCodePageCase& c = GetParam();
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy(c.plcId, c.process_name));
  ASSERT_TRUE(FileExists(host.LocalPolicyPath(c.plcId)));
  EXPECT_EQ(RowCounts(host, c.plcId), std::vector<int64_t>(8, 1));
  const std::vector<SqlRow> names =
      SqliteRows(host.database_path()).Query("SELECT processName FROM PROCESS_BLACKLIST");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0][0].text, c.process_name);
  const std::string file_before = ReadFileBytes(host.LocalPolicyPath(c.plcId));
  EXPECT_NE(file_before.find(c.process_name), std::string::npos);
  plugin->Release();

  plugin = DeliverInNewLife(host, Policy(c.plcId, c.process_name));
  ExpectUnchanged(host, c.plcId, file_before);
  CloseAndExpectGone(host, plugin, c.plcId);
  plugin->Release();
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, OutsideCodePage,
    ::testing::Values(OutsideCodePageCase{"ChineseUnderWestern", 1252, "策略-一", "记事本.exe"},
                      OutsideCodePageCase{"AccentsAndEmojiUnderChinese", 936, "café-😀",
                                          "Café 😀.exe"}),
    [](const ::testing::TestParamInfo<OutsideCodePageCase>& info) { return info.param.name; });

// A store whose deletes fail until it is mended: a policy table without the PolicyId column.
void BreakStoreDeletes(const TestHost& host) {
  ExecSql(host.database_path(), "ALTER TABLE PROCESS_BLACKLIST RENAME TO PROCESS_BLACKLIST_OLD");
  ExecSql(host.database_path(), "CREATE TABLE PROCESS_BLACKLIST(id INTEGER PRIMARY KEY, x TEXT)");
}
void MendStoreDeletes(const TestHost& host) {
  ExecSql(host.database_path(), "DROP TABLE PROCESS_BLACKLIST");
  ExecSql(host.database_path(), "ALTER TABLE PROCESS_BLACKLIST_OLD RENAME TO PROCESS_BLACKLIST");
}

// A close cut short after its first step (a crash) leaves the withdrawn policy's local file
// turned into its marker, and its rows in the store. The next open, policy or close of any
// object in the folder finishes that close: the rows go, then the marker, and the change is
// announced; a delivery of the same policy is then applied anew, once.
struct LeftCloseCase {
  const char* name;
  const char* next_step;  // "open", "close", or the plcId of a delivered policy
};

class LeftClose : public ::testing::TestWithParam<LeftCloseCase> {};

const WCHAR kLeftCloseFinished[] = WIDE("that was cut short is finished: its rows are deleted.");

TEST_P(LeftClose, IsFinishedByTheNextStepOfAnyObject) {
  const LeftCloseCase& c = GetParam();
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("gone"));
  plugin->Release();
  ASSERT_EQ(RowCounts(host, "gone"), std::vector<int64_t>(8, 1));
  const std::string marker = host.LocalPolicyPath("gone") + ".closing";
  std::filesystem::rename(host.LocalPolicyPath("gone"), marker);

  host.recorder().Reset();
  plugin = host.StartWhitelist();
  const std::string step = c.next_step;
  if (step == "open" || step == "close") {
    EXPECT_EQ(host.SendCode(plugin, step == "open" ? 3 : 4), 0);
  } else {
    EXPECT_EQ(host.SendPolicy(plugin, Policy(step)), 0);
    host.WaitForRuns();
  }
  EXPECT_TRUE(HasLine(host, 0x20000, kLeftCloseFinished));
  EXPECT_FALSE(FileExists(marker));
  const auto notes = host.recorder().Notifications();
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0].message, UpdateMessage('3'));
  if (step == "gone") {
    // Applied anew after the rows went: each rule stored once, and the file names it again.
    EXPECT_EQ(RowCounts(host, "gone"), std::vector<int64_t>(8, 1));
    EXPECT_TRUE(FileExists(host.LocalPolicyPath("gone")));
  } else {
    EXPECT_EQ(RowCounts(host, "gone"), std::vector<int64_t>(8, 0));
    EXPECT_FALSE(FileExists(host.LocalPolicyPath("gone")));
  }
  plugin->Release();
}

INSTANTIATE_TEST_SUITE_P(Steps, LeftClose,
                         ::testing::Values(LeftCloseCase{"Open", "open"},
                                           LeftCloseCase{"Close", "close"},
                                           LeftCloseCase{"AnotherPolicy", "other"},
                                           LeftCloseCase{"TheSamePolicy", "gone"}),
                         [](const ::testing::TestParamInfo<LeftCloseCase>& info) {
                           return info.param.name;
                         });

// While the store cannot delete the rows, the marker stays (with a failure line), and the
// policy whose close is still to be finished is not applied: its rows would go later under
// its file. Once the store is back, the next open finishes the close.
TEST(PolicyCycle, ACloseThatCannotBeFinishedYetKeepsItsMarkerAndItsPolicyOut) {
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("stuck"));
  plugin->Release();
  const std::string marker = host.LocalPolicyPath("stuck") + ".closing";
  std::filesystem::rename(host.LocalPolicyPath("stuck"), marker);
  BreakStoreDeletes(host);

  host.recorder().Reset();
  plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendCode(plugin, 3), 0);
  EXPECT_TRUE(HasLine(host, 0x80000, WIDE("that was cut short cannot be finished")));
  EXPECT_TRUE(FileExists(marker));
  EXPECT_EQ(host.SendPolicy(plugin, Policy("stuck")), 1);
  EXPECT_TRUE(HasLine(host, 0x80000, WIDE("Policy refused: a close of it that was cut short")));
  EXPECT_FALSE(FileExists(host.LocalPolicyPath("stuck")));
  EXPECT_TRUE(host.recorder().Notifications().empty());

  MendStoreDeletes(host);
  host.recorder().Reset();
  EXPECT_EQ(host.SendCode(plugin, 3), 0);
  EXPECT_TRUE(HasLine(host, 0x20000, kLeftCloseFinished));
  EXPECT_FALSE(FileExists(marker));
  EXPECT_EQ(RowCounts(host, "stuck"), std::vector<int64_t>(8, 0));
  plugin->Release();
}

// A close leaves nothing behind, whether it took a local file, made its marker anew (no file)
// or failed at the store (the file is back, and the policy in force as it was).
TEST(PolicyCycle, ACloseLeavesNoMarkerAndAFailedOnePutsTheFileBack) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  host.SendPolicy(plugin, Policy("kept"));
  host.WaitForRuns();
  const std::string file = ReadFileBytes(host.LocalPolicyPath("kept"));
  BreakStoreDeletes(host);
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("ClearTableData failed!")));
  EXPECT_EQ(ReadFileBytes(host.LocalPolicyPath("kept")), file);
  MendStoreDeletes(host);
  EXPECT_EQ(RowCounts(host, "kept"), std::vector<int64_t>(8, 1));
  std::vector<std::string> both = {"TrustFile_kept.xml", kPluginFileName};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(FolderEntries(host.plugin_dir()), both);

  EXPECT_EQ(host.SendCode(plugin, 4), 0);  // "kept" again: its file becomes the marker
  EXPECT_EQ(host.SendCode(plugin, 4), 0);  // no file now: a marker is made anew
  EXPECT_EQ(RowCounts(host, "kept"), std::vector<int64_t>(8, 0));
  EXPECT_EQ(FolderEntries(host.plugin_dir()), std::vector<std::string>{kPluginFileName});
  plugin->Release();
}

// Two plcIds that differ in letter case only: where the folder takes their file names for one
// (Windows), the second is refused, and neither's delivery or close reads, replaces or deletes
// the other's file; where it does not (Linux), each has a file of its own. The file and the
// store name the same policy either way.
bool FolderIgnoresCase(const std::string& folder) {
  const std::string probe = JoinPath(folder, "CaseProbe");
  WriteFileBytes(probe, "x");
  const bool ignores = FileExists(JoinPath(folder, "caseprobe"));
  std::filesystem::remove(probe);
  return ignores;
}

TEST(PolicyCycle, PlcIdsThatDifferInCaseNeverShareALocalFile) {
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("CasePlc"));
  plugin->Release();
  const std::string first_file = ReadFileBytes(host.LocalPolicyPath("CasePlc"));
  const bool one_name = FolderIgnoresCase(host.plugin_dir());

  host.recorder().Reset();
  plugin = host.StartWhitelist();
  const int32_t result = host.SendPolicy(plugin, Policy("caseplc"));
  host.WaitForRuns();
  if (one_name) {
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(HasLine(host, 0x80000,
                        WIDE("Policy refused: its local file's name is taken by the file of the "
                             "policy \"CasePlc\"!")));
    EXPECT_EQ(RowCounts(host, "caseplc"), std::vector<int64_t>(8, 0));
    EXPECT_TRUE(host.recorder().Notifications().empty());
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(RowCounts(host, "caseplc"), std::vector<int64_t>(8, 1));
    EXPECT_EQ(FolderEntries(host.plugin_dir()).size(), 3u);
  }
  EXPECT_EQ(SqliteRows(host.database_path())
                .Query("SELECT PolicyId FROM PROCESS_WHITELIST WHERE "
                       "PolicyId = 'CasePlc'")
                .size(),
            1u);
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  plugin->Release();
  EXPECT_EQ(ReadFileBytes(host.LocalPolicyPath("CasePlc")), first_file);
  EXPECT_EQ(RowCounts(host, "caseplc"), std::vector<int64_t>(8, 0));

  // The first policy is still what its file says: delivered again, it is unchanged.
  host.recorder().Reset();
  plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendPolicy(plugin, Policy("CasePlc")), 0);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(
      WIDE("EDRWhiteList policy processing completion,policy no change!")));
  EXPECT_EQ(RowCounts(host, "CasePlc"), std::vector<int64_t>(8, 1));
  plugin->Release();
}

// Another policy's file at a policy's name, as a folder that takes two names for one shows it
// (made here by copying): no delivery of the policy takes it for its own, a run does not
// replace it, a close does not delete it; that policy's rows stay. Each case starts with
// "other" applied and its file copied to "mine"'s name at the given moment.
enum class ForeignFileCase { kBeforeTheDelivery, kBeforeTheRun, kBeforeTheClose };

class ForeignLocalFile : public ::testing::TestWithParam<ForeignFileCase> {};

TEST_P(ForeignLocalFile, IsNeitherTakenNorReplacedNorDeleted) {
  TestHost host;
  IFunPlugin* plugin = DeliverInNewLife(host, Policy("other"));
  plugin->Release();
  const std::string foreign = ReadFileBytes(host.LocalPolicyPath("other"));
  const std::string mine = host.LocalPolicyPath("mine");
  host.recorder().Reset();
  plugin = host.StartWhitelist();

  switch (GetParam()) {
    case ForeignFileCase::kBeforeTheDelivery:
      WriteFileBytes(mine, foreign);
      EXPECT_EQ(host.SendPolicy(plugin, Policy("mine")), 1);
      EXPECT_TRUE(HasLine(host, 0x80000, WIDE("Policy refused: its local file's name is taken")));
      // Refused as a whole: the cycle stays open, and a close acts on no policy of it.
      EXPECT_EQ(host.SendPolicy(plugin, Policy("third")), 0);
      host.WaitForRuns();
      EXPECT_EQ(RowCounts(host, "third"), std::vector<int64_t>(8, 1));
      break;
    case ForeignFileCase::kBeforeTheRun: {
      // The run waits for another writer's lock; the file comes meanwhile.
      OtherWriter other_writer(host);
      ASSERT_TRUE(other_writer.Holds());
      EXPECT_EQ(host.SendPolicy(plugin, Policy("mine")), 0);
      WriteFileBytes(mine, foreign);
      other_writer.Release();
      host.WaitForRuns();
      EXPECT_TRUE(HasLine(host, 0x80000,
                          WIDE("The policy is not applied: its local file's name is taken")));
      EXPECT_FALSE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
      break;
    }
    case ForeignFileCase::kBeforeTheClose:
      EXPECT_EQ(host.SendPolicy(plugin, Policy("mine")), 0);
      host.WaitForRuns();
      EXPECT_EQ(RowCounts(host, "mine"), std::vector<int64_t>(8, 1));
      WriteFileBytes(mine, foreign);
      break;
  }
  EXPECT_EQ(host.SendCode(plugin, 4), 0);
  plugin->Release();
  EXPECT_EQ(ReadFileBytes(mine), foreign);
  EXPECT_EQ(RowCounts(host, "mine"), std::vector<int64_t>(8, 0));
  EXPECT_EQ(RowCounts(host, "other"), std::vector<int64_t>(8, 1));
  EXPECT_EQ(ReadFileBytes(host.LocalPolicyPath("other")), foreign);
}

INSTANTIATE_TEST_SUITE_P(Moments, ForeignLocalFile,
                         ::testing::Values(ForeignFileCase::kBeforeTheDelivery,
                                           ForeignFileCase::kBeforeTheRun,
                                           ForeignFileCase::kBeforeTheClose),
                         [](const ::testing::TestParamInfo<ForeignFileCase>& info) {
                           switch (info.param) {
                             case ForeignFileCase::kBeforeTheDelivery:
                               return "BeforeTheDelivery";
                             case ForeignFileCase::kBeforeTheRun:
                               return "BeforeTheRun";
                             case ForeignFileCase::kBeforeTheClose:
                               return "BeforeTheClose";
                           }
                           return "";
                         });

class RefusedPlcId : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedPlcId, RefusesThePolicyAndWritesNothing) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendPolicy(plugin, Policy(GetParam())), 1);
  host.WaitForRuns();
  EXPECT_EQ(FolderEntries(host.plugin_dir()), std::vector<std::string>{kPluginFileName});
  EXPECT_FALSE(FileExists(host.database_path()));
  EXPECT_TRUE(host.recorder().Notifications().empty());
  // The cycle stays open for a usable policy.
  EXPECT_EQ(host.SendPolicy(plugin, Policy("good")), 0);
  host.WaitForRuns();
  EXPECT_EQ(RowCounts(host, "good"), std::vector<int64_t>(8, 1));
  EXPECT_EQ(FolderEntries(host.plugin_dir()).size(), 2u);
  plugin->Release();
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedPlcId,
                         ::testing::Values("..", ".", "a/b", "a\\b", "c:x", "../x",
                                           std::string(36, 'p')));

}  // namespace
}  // namespace edr_test
