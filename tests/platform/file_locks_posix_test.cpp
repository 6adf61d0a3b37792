// Byte-range locks against another process, which only POSIX lets a test fork.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/win_api.h"
#include "tests/platform/file_lock_helpers.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;

int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// 0 when a child process, through a handle of its own, is refused the region; 1 when it is
// granted it.
int AnotherProcessTries(const TempDir& folder, const Region& region) {
  const pid_t child = fork();
  if (child == 0) {
    HANDLE const own = OpenLockFile(folder);
    if (own == INVALID_HANDLE_VALUE) _exit(2);
    if (Lock(own, region)) _exit(1);
    _exit(GetLastError() == ERROR_LOCK_VIOLATION ? 0 : 3);
  }
  return ExitStatusOf(child);
}

TEST(FileLockTest, AnotherProcessIsKeptOutUntilTheRegionIsLetGo) {
  const TempDir folder;
  HANDLE const file = OpenLockFile(folder);
  ASSERT_TRUE(Lock(file, {0, 1, true}));
  EXPECT_EQ(AnotherProcessTries(folder, {0, 1, false}), 0);
  EXPECT_EQ(AnotherProcessTries(folder, {1, 1, true}), 1);
  ASSERT_TRUE(Unlock(file, 0, 1));
  EXPECT_EQ(AnotherProcessTries(folder, {0, 1, true}), 1);
  CloseHandle(file);
}

}  // namespace
}  // namespace edr_platform_test
