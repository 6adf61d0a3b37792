// The store's lock where only POSIX lets a test try it: names under /dev/shm that others may
// take, and another user, through fork.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "plugin/base/plugin_log.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_lock_helpers.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"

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
}  // namespace
}  // namespace store_test
