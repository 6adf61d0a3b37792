// The lock that keeps writers of one store apart: a lock file beside the store, which only the
// store's writers can make, replace or open. What stands at its name in its place leaves the
// store alone; nothing that anyone puts anywhere else matters; threads exclude each other.
#include "plugin/store/store_lock.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/text_convert.h"
#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_rows.h"

namespace store_test {
namespace {

using edr_test::LogCapture;
using edr_test::SqliteRows;

TEST(StoreLockPathTest, TheLockFileLiesBesideTheStore) {
  EXPECT_EQ(StoreLockPath("/agent/bin/WhiteList.dat"), WIDE("/agent/bin/WhiteList.dat.writelock"));
  EXPECT_EQ(StoreLockPath("C:\\agent\\bin\\WhiteList.dat"),
            WIDE("C:\\agent\\bin\\WhiteList.dat.writelock"));
  EXPECT_EQ(StoreLockPath("/\xE4\xBB\xA3\xE7\x90\x86/WhiteList.dat"),
            WIDE("/代理/WhiteList.dat.writelock"));
  EXPECT_TRUE(StoreLockPath("").empty());
}

PolicyLists OneRule() {
  PolicyLists lists;
  auto item = NewItem<DnsBlackItem>();
  CopyWideToField(WIDE("bad.example.com"), item->DnsName);
  CopyWideToField(WIDE("p1"), item->PolicyId);
  lists.dnsBlack.push_back(std::move(item));
  return lists;
}

long long RowsOfP1(const AgentFolder& folder) {
  return SqliteRows(folder.DatabasePath())
      .CountWhere("dns_blacklist", "PolicyId", "p1")
      .value_or(-1);
}

std::string LockFileOf(const AgentFolder& folder) { return folder.DatabasePath() + ".writelock"; }

// Something other than the lock file at its name, put there by `plant`.
struct SquatCase {
  const char* name;
  void (*plant)(const std::string& lock, const std::string& elsewhere);
  const WCHAR* reason;  // part of the failure line
};
void PrintTo(const SquatCase& c, std::ostream* out) { *out << c.name; }

const SquatCase kSquatCases[] = {
    {"Folder",
     [](const std::string& lock, const std::string&) { std::filesystem::create_directory(lock); },
     WIDE("a folder stands at its name")},
#ifndef _WIN32  // links need a privilege on Windows, and it has no fifos in folders
    {"LinkToAFileElsewhere",
     [](const std::string& lock, const std::string& elsewhere) {
       std::filesystem::create_symlink(elsewhere, lock);
     },
     WIDE("a link stands at its name")},
    {"LoopOfLinks",
     [](const std::string& lock, const std::string&) {
       std::filesystem::create_symlink(lock, lock);
     },
     WIDE("a link stands at its name")},
    {"Fifo", [](const std::string& lock, const std::string&) { mkfifo(lock.c_str(), 0666); },
     WIDE("a pipe stands at its name")},
#endif
};

class StoreLockSquatTest : public ::testing::TestWithParam<SquatCase> {};

TEST_P(StoreLockSquatTest, TheStoreIsNeitherWrittenNorClearedAndTheLineSaysWhy) {
  const AgentFolder folder(StoreLibrary::kFull, "agent");
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
  const std::string lock = LockFileOf(folder);
  const std::string elsewhere = edr_test::JoinPath(folder.path(), "..") + "/elsewhere";
  edr_test::WriteFileBytes(elsewhere, "not the plug-in's");
  std::filesystem::remove(lock);
  GetParam().plant(lock, elsewhere);
  {
    const LogCapture log;
    EXPECT_EQ(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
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

  EXPECT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
  EXPECT_EQ(RowsOfP1(folder), 2);
  EXPECT_NE(ClearTableData(WIDE("p1")), 0);
  EXPECT_EQ(RowsOfP1(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(Places, StoreLockSquatTest, ::testing::ValuesIn(kSquatCases),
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

#ifndef _WIN32
// The store's lock was once a file under /dev/shm named after the store's path, which any
// user could work out and take first. Nothing put there stands in the way now.
std::string SharedMemoryNameOf(const std::string& database) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : database) {
    const unsigned char byte = static_cast<unsigned char>(c);
    hash ^= (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof(hex), "%016llx", static_cast<unsigned long long>(hash));
  return std::string("/dev/shm/edr_mutex.EDRWhitelistStore.") + hex;
}

TEST(StoreLockTest, NothingThatOthersPutUnderDevShmStandsInTheWay) {
  const AgentFolder folder;
  const std::string name = SharedMemoryNameOf(folder.DatabasePath());
  int64_t counter = 0;

  // A loop of links, and a file that anyone may open, locked by another holder.
  std::filesystem::create_symlink(name, name);
  {
    const LogCapture log;
    EXPECT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
    EXPECT_NE(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.Count(kLogFailure), 0u);
  }
  std::filesystem::remove(name);
  const int squatter = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(squatter, 0);
  fchmod(squatter, 0666);
  ASSERT_EQ(flock(squatter, LOCK_EX | LOCK_NB), 0);
  {
    const LogCapture log;
    EXPECT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
    EXPECT_NE(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.Count(kLogFailure), 0u);
  }
  close(squatter);
  std::filesystem::remove(name);
  EXPECT_EQ(RowsOfP1(folder), 0);
}

// Who may not write the store cannot even open its lock file, so cannot hold a lock of it
// either: the file is its owner's alone, in a folder that others may read.
TEST(StoreLockTest, OnlyItsOwnerMayOpenTheLockFile) {
  const AgentFolder folder;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
  const std::string lock = LockFileOf(folder);
  struct stat status;
  ASSERT_EQ(lstat(lock.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 077, 0u);
  EXPECT_EQ(status.st_uid, geteuid());

  if (geteuid() != 0) GTEST_SKIP() << "another user is tried only when the test runs as root";
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  constexpr uid_t kNobody = 65534;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    // The store itself is readable, so it is the lock file's own mode that keeps it closed.
    const int store = open(folder.DatabasePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (store < 0) _exit(3);
    const int opened = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    _exit(opened < 0 && errno == EACCES ? 0 : 1);
  }
  int wait_status = 0;
  ASSERT_EQ(waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status));
  EXPECT_EQ(WEXITSTATUS(wait_status), 0) << "1: another user opened the lock file";
}
#endif  // _WIN32

}  // namespace
}  // namespace store_test
