// The lock that keeps writers of one store apart: a lock file beside the store, which only the
// store's writers can make, replace or open. What stands at its name in its place leaves the
// store alone; nothing that anyone puts anywhere else matters; threads exclude each other.
#include "plugin/store/store_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"
#ifdef _WIN32
#include "plugin/base/side_task.h"
#endif
#include "plugin/policy/policy_lists.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_lock_helpers.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/test_platform.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::LogCapture;

TEST(StoreLockPathTest, TheLockFileLiesBesideTheStore) {
  EXPECT_EQ(StoreLockPath("/agent/bin/WhiteList.dat"), WIDE("/agent/bin/WhiteList.dat.writelock"));
  EXPECT_EQ(StoreLockPath("C:\\agent\\bin\\WhiteList.dat"),
            WIDE("C:\\agent\\bin\\WhiteList.dat.writelock"));
  EXPECT_EQ(StoreLockPath("/\xE4\xBB\xA3\xE7\x90\x86/WhiteList.dat"),
            WIDE("/代理/WhiteList.dat.writelock"));
  EXPECT_TRUE(StoreLockPath("").empty());
}

// Something other than the lock file at its name, put there by `plant`.
struct SquatCase {
  const char* name;
  void (*plant)(const std::string& lock, const std::string& elsewhere);
  const WCHAR* reason;  // part of the failure line
  bool needs_fifo_or_link;
};
void PrintTo(const SquatCase& c, std::ostream* out) { *out << c.name; }

const SquatCase kSquatCases[] = {
    {"Folder",
     [](const std::string& lock, const std::string&) { std::filesystem::create_directory(lock); },
     WIDE("a folder stands at its name"), false},
    {"LinkToAFileElsewhere",
     [](const std::string& lock, const std::string& elsewhere) {
       std::filesystem::create_symlink(elsewhere, lock);
     },
     WIDE("a link stands at its name"), true},
    {"LoopOfLinks",
     [](const std::string& lock, const std::string&) {
       std::filesystem::create_symlink(lock, lock);
     },
     WIDE("a link stands at its name"), true},
    {"Fifo", [](const std::string& lock, const std::string&) { edr_test::MakeFifo(lock, 0666); },
     WIDE("a pipe stands at its name"), true},
};

class StoreLockSquatTest : public ::testing::TestWithParam<SquatCase> {};

TEST_P(StoreLockSquatTest, TheStoreIsNeitherWrittenNorClearedAndTheLineSaysWhy) {
  const AgentFolder folder(StoreLibrary::kFull, "agent");
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  const std::string lock = LockFileOf(folder);
  const std::string elsewhere = edr_test::JoinPath(folder.path(), "..") + "/elsewhere";
  edr_test::WriteFileBytes(elsewhere, "not the plug-in's");
  std::filesystem::remove(lock);
  GetParam().plant(lock, elsewhere);
  {
    const LogCapture log;
    EXPECT_EQ(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
    EXPECT_EQ(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.Count(kLogFailure), 2u);
    EXPECT_TRUE(log.HasWith(kLogFailure, {WIDE("store lock"), BytesToWide(lock, CP_UTF8),
                                          GetParam().reason, WIDE("the store is left alone")}))
        << WideToUtf8(log.Texts().empty() ? WideString() : log.Texts().front());
    EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
    EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 0u);  // no batch was tried
    EXPECT_EQ(RowsOfP1(folder), 1);
  }
  EXPECT_EQ(edr_test::ReadFileBytes(elsewhere), "not the plug-in's");
  std::filesystem::remove(lock);
  std::filesystem::remove(elsewhere);

  EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  EXPECT_EQ(RowsOfP1(folder), 2);
  EXPECT_NE(ClearTableData(WIDE("p1")), 0);
  EXPECT_EQ(RowsOfP1(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(Places, StoreLockSquatTest,
                         ::testing::ValuesIn(edr_test::CasesThatCanBeMade(kSquatCases)),
                         [](const auto& info) { return std::string(info.param.name); });

// Two locks of one store in one process, on threads of their own, hold it one at a time; the
// thread that holds it takes it again at once.
TEST(StoreLockTest, ThreadsHoldItOneAtATimeAndTheHolderTakesItAgain) {
  const edr_test::TempDir folder;
  const std::string database = folder.Join("WhiteList.dat");
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        const StoreLock lock(database);
        if (!lock.held()) {
          ++refused;
          continue;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        {
          const StoreLock again(database);
          if (!again.held()) ++refused;
        }
        Sleep(1);
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_TRUE(edr_test::FileExists(folder.Join("WhiteList.dat.writelock")));
}

#ifdef _WIN32
// Work done aside (the Windows build's) while its caller holds the lock does not wait for it
// (its caller's taking does not carry over to another thread, and the caller waits for the
// work): it is refused at once, with a line, and the caller's lock stays held.
TEST(StoreLockTest, WorkDoneAsideIsRefusedTheLockAtOnce) {
  const edr_test::TempDir folder;
  const std::string database = folder.Join("WhiteList.dat");
  edr_test::LogCapture log;
  const StoreLock held(database);
  ASSERT_TRUE(held.held());
  bool aside_held = true;
  SideTask aside([&] { aside_held = StoreLock(database).held(); });
  aside.Finish();
  EXPECT_FALSE(aside_held);
  EXPECT_EQ(log.CountAnyLevel(BytesToWide("The store lock " + database +
                                              ".writelock cannot be had: it is asked for by work "
                                              "done aside, whose caller may hold it; the store is "
                                              "left alone!",
                                          CP_UTF8)),
            1u);
  const StoreLock again(database);
  EXPECT_TRUE(again.held());
}
#endif

// The held lock file is opened without FILE_SHARE_DELETE: on Windows no process can then
// remove or replace it (here the platform refuses it to this process; another POSIX process
// can, which the holder finds out, see store_lock_posix_test.cpp). Once let go it may go.
TEST(StoreLockTest, TheHeldLockFileCannotBeRemovedOrReplaced) {
  const edr_test::TempDir folder;
  const std::string database = folder.Join("WhiteList.dat");
  const WideString lock_file = folder.Wide("WhiteList.dat.writelock");
  const WideString other = folder.Wide("other");
  edr_test::WriteFileBytes(folder.Join("other"), "another file");
  {
    const StoreLock lock(database);
    ASSERT_TRUE(lock.held());
    EXPECT_FALSE(DeleteFileW(lock_file.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(MoveFileExW(other.c_str(), lock_file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExW(lock_file.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING));
    bool taken_again = true;
    StoreLock inner(database);
    EXPECT_TRUE(inner.KeepHolding(&taken_again).ok());
    EXPECT_FALSE(taken_again);
  }
  EXPECT_TRUE(DeleteFileW(lock_file.c_str()));
}

}  // namespace
}  // namespace store_test
