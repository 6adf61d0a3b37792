// The store's lock where only POSIX lets a test try it: names under /dev/shm that others may
// take, and another user, through fork.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "plugin/base/plugin_log.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/store_lock.h"
#include "tests/store/store_lock_helpers.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::LogCapture;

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
    EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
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
    EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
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
  ASSERT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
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
// A writer that waited on a lock file that was removed meanwhile does not take the removed
// file, which keeps no one out: it takes the file now at the name, after the writer that made
// it. Before, it went in beside that writer.
TEST(StoreLockTest, AWriterThatWaitedOnARemovedLockFileTakesTheOneNowAtItsName) {
  const AgentFolder folder;
  const std::string database = folder.DatabasePath();
  std::atomic<int> inside{0};
  std::atomic<bool> both_inside{false};
  std::atomic<bool> c_in{false};
  std::atomic<bool> c_out{false};
  std::atomic<bool> b_in{false};
  const auto enter = [&] {
    if (++inside > 1) both_inside = true;
  };
  // a holds the file that is removed (what a holder does then is the next test's): b and c,
  // which come after, are counted.
  auto a = std::make_unique<StoreLock>(database);
  ASSERT_TRUE(a->held());
  std::thread b([&] {
    const StoreLock lock(database);  // waits on the file that is removed below
    enter();
    b_in = true;
    --inside;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // b waits on the file
  ASSERT_FALSE(b_in);
  std::filesystem::remove(LockFileOf(folder));
  std::thread c([&] {
    const StoreLock lock(database);  // a new file at the name
    enter();
    c_in = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    --inside;
    c_out = true;
  });
  while (!c_in) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  a.reset();  // b's file is free now, but it is no longer the lock file
  b.join();
  c.join();
  EXPECT_FALSE(both_inside);
  EXPECT_TRUE(c_out);
}

// A holder whose lock file was removed while it held it (another writer then made a new one
// and read the same highest ids) takes the lock again before it writes, and reads the ids
// again: both writers' rows are stored, where the second batch once failed on the key.
TEST(StoreLockTest, AHolderWhoseLockFileWasRemovedTakesItAgainBeforeItWrites) {
  const AgentFolder folder;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  const LogCapture log;
  const StoreLock held;  // this thread's, around the write below
  ASSERT_TRUE(held.held());
  std::filesystem::remove(LockFileOf(folder));
  std::atomic<bool> ids_read{false};
  std::atomic<bool> written{false};
  int32_t other_result = -1;
  std::thread other([&] {
    const StoreLock lock;  // a new file at the name
    SqlStatements statements;
    int64_t other_counter = 0;
    const bool built = BuildPolicyTableBatch(OneRule(), 0, 1, &statements, &other_counter).ok();
    ids_read = true;
    // Until the holder has written, or for long enough that it is kept out.
    for (int i = 0; i < 200 && !written; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    other_result = built && RunPolicyTableBatch(statements).ok() ? 1 : 0;
  });
  while (!ids_read) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  written = true;
  other.join();
  EXPECT_NE(other_result, 0);
  EXPECT_EQ(RowsOfP1(folder), 3);
  EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 0u);
  EXPECT_TRUE(log.HasWith(
      kLogFailure, {WIDE("was removed or replaced while it was held"), WIDE("taken again")}));
}

// A lock file that the store's writer did not make for itself, held by another process: it is
// not waited for (60 s, then the write failed) but replaced by a new one of the writer's own,
// and the line says so; the holder keeps only the old file.
struct ForeignLockCase {
  const char* name;
  mode_t mode;
  bool another_owner;  // made another user's (only when the test runs as root)
};
void PrintTo(const ForeignLockCase& c, std::ostream* out) { *out << c.name; }

class ForeignLockFileTest : public ::testing::TestWithParam<ForeignLockCase> {};

TEST_P(ForeignLockFileTest, IsReplacedAtOnceNotWaitedFor) {
  if (GetParam().another_owner && geteuid() != 0) {
    GTEST_SKIP() << "another user's file is made only when the test runs as root";
  }
  const AgentFolder folder;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  const std::string lock = LockFileOf(folder);
  ASSERT_EQ(chmod(lock.c_str(), GetParam().mode), 0);
  constexpr uid_t kNobody = 65534;
  if (GetParam().another_owner) {
    ASSERT_EQ(chown(lock.c_str(), kNobody, kNobody), 0);
  }
  struct stat old_file;
  ASSERT_EQ(stat(lock.c_str(), &old_file), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // Holds the first byte, as a writer's lock does, until it is killed.
    const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    struct flock region = {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    region.l_len = 1;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &region) != 0) _exit(1);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder could not lock the file";
  close(ready[0]);
  {
    const LogCapture log;
    EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
    EXPECT_NE(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.Count(kLogFailure), 1u);
    EXPECT_TRUE(log.HasWith(
        kLogFailure, {WIDE("The store lock"), BytesToWide(lock, CP_UTF8),
                      WIDE("is not the store writer's own"), WIDE("replaced by a new one")}));
  }
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  struct stat new_file;
  ASSERT_EQ(lstat(lock.c_str(), &new_file), 0);
  EXPECT_NE(new_file.st_ino, old_file.st_ino);
  EXPECT_TRUE(S_ISREG(new_file.st_mode));
  EXPECT_EQ(new_file.st_mode & 077, 0u);
  EXPECT_EQ(new_file.st_uid, geteuid());
  EXPECT_EQ(RowsOfP1(folder), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, ForeignLockFileTest,
                         ::testing::Values(ForeignLockCase{"WritableByOthers", 0666, false},
                                           ForeignLockCase{"WritableByItsGroup", 0620, false},
                                           ForeignLockCase{"AnotherUsers", 0600, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace store_test
