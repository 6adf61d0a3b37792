// Byte-range locks, held by the handle: two handles of one process exclude each other as two
// processes do. The same cases run against the POSIX layer and against kernel32.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;

HANDLE OpenLockFile(const TempDir& folder) {
  return CreateFileW(folder.Wide("lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Region {
  DWORD offset;
  DWORD length;
  bool exclusive;
};

BOOL Lock(HANDLE file, const Region& region, bool wait = false) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = region.offset;
  const DWORD flags =
      (region.exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, region.length, 0, &overlapped);
}

BOOL Unlock(HANDLE file, DWORD offset, DWORD length) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = offset;
  return UnlockFileEx(file, 0, length, 0, &overlapped);
}

struct LockCase {
  const char* name;
  Region held;       // by the first handle
  bool same_handle;  // the request comes through the first handle too
  Region requested;
  bool granted;  // else refused with ERROR_LOCK_VIOLATION
};
void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

const LockCase kLockCases[] = {
    {"ExclusiveKeepsOutAnotherHandle", {0, 10, true}, false, {5, 1, true}, false},
    {"ExclusiveKeepsOutAnotherHandlesShared", {0, 10, true}, false, {9, 5, false}, false},
    {"SharedLetsInAnotherHandlesShared", {0, 10, false}, false, {5, 20, false}, true},
    {"SharedKeepsOutAnotherHandlesExclusive", {0, 10, false}, false, {9, 1, true}, false},
    {"RegionsSideBySideDoNotMeet", {0, 10, true}, false, {10, 10, true}, true},
    {"PastTheEndOfTheFileToo", {1 << 20, 1, true}, false, {1 << 20, 1, true}, false},
    {"ExclusiveOverTheHandlesOwnLockIsRefused", {0, 10, false}, true, {0, 10, true}, false},
    {"SharedOverTheHandlesOwnExclusive", {0, 10, true}, true, {2, 3, false}, true},
};

class FileLockTest : public ::testing::TestWithParam<LockCase> {};

TEST_P(FileLockTest, GrantsOrRefusesAsWindows) {
  const LockCase& c = GetParam();
  const TempDir folder;
  HANDLE const first = OpenLockFile(folder);
  HANDLE const second = OpenLockFile(folder);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Lock(first, c.held));

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(Lock(c.same_handle ? first : second, c.requested) != FALSE, c.granted);
  if (!c.granted) {
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
  }
  CloseHandle(first);
  CloseHandle(second);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileLockTest, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The code of an unlock that matches no lock: Windows' own (SQLite's Windows layer looks for
// it), which the layer gives too. Wine's kernel32 gives ERROR_LOCK_VIOLATION instead.
void ExpectNotLocked() {
#ifdef _WIN32
  EXPECT_TRUE(GetLastError() == ERROR_NOT_LOCKED || GetLastError() == ERROR_LOCK_VIOLATION)
      << GetLastError();
#else
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
#endif
}

TEST(FileLockTest, AnUnlockTakesExactlyOneLocksRegionAndTheExclusiveOneFirst) {
  const TempDir folder;
  HANDLE const first = OpenLockFile(folder);
  HANDLE const second = OpenLockFile(folder);
  ASSERT_TRUE(Lock(first, {0, 10, true}));
  ASSERT_TRUE(Lock(first, {0, 10, false}));

  EXPECT_FALSE(Unlock(first, 0, 5));
  ExpectNotLocked();
  EXPECT_FALSE(Lock(second, {0, 1, false}));

  // The exclusive lock goes; the shared one stays, and lets only shared locks in.
  ASSERT_TRUE(Unlock(first, 0, 10));
  EXPECT_TRUE(Lock(second, {0, 1, false}));
  EXPECT_TRUE(Unlock(second, 0, 1));
  EXPECT_FALSE(Lock(second, {5, 1, true}));

  ASSERT_TRUE(Unlock(first, 0, 10));
  EXPECT_TRUE(Lock(second, {0, 10, true}));
  EXPECT_FALSE(Unlock(first, 0, 10));
  ExpectNotLocked();
  CloseHandle(first);
  CloseHandle(second);
}

TEST(FileLockTest, ClosingTheHandleLetsItsLocksGo) {
  const TempDir folder;
  HANDLE const first = OpenLockFile(folder);
  HANDLE const second = OpenLockFile(folder);
  ASSERT_TRUE(Lock(first, {0, 1, true}));
  ASSERT_TRUE(Lock(first, {4, 4, false}));
  ASSERT_FALSE(Lock(second, {0, 8, true}));

  ASSERT_TRUE(CloseHandle(first));
  EXPECT_TRUE(Lock(second, {0, 8, true}));
  CloseHandle(second);
}

// Without LOCKFILE_FAIL_IMMEDIATELY another thread's request waits for the region, and has it
// only once the holder has let it go.
TEST(FileLockTest, AWaitingRequestIsGrantedOnceTheRegionIsFree) {
  const TempDir folder;
  HANDLE const holder = OpenLockFile(folder);
  HANDLE const waiter = OpenLockFile(folder);
  ASSERT_TRUE(Lock(holder, {0, 1, true}));
  std::atomic<bool> letting_go{false};
  std::atomic<bool> granted_while_held{false};
  std::atomic<bool> granted{false};
  std::thread other([&] {
    if (!Lock(waiter, {0, 1, true}, /*wait=*/true)) return;
    granted_while_held = !letting_go.load();
    granted = true;
  });
  Sleep(50);  // most often the request waits by now; either way it must not win early
  letting_go = true;
  ASSERT_TRUE(Unlock(holder, 0, 1));
  other.join();

  EXPECT_TRUE(granted.load());
  EXPECT_FALSE(granted_while_held.load());
  CloseHandle(holder);
  CloseHandle(waiter);
}

TEST(FileLockTest, BadArgumentsAreRefused) {
  const TempDir folder;
  HANDLE const file = OpenLockFile(folder);
  OVERLAPPED overlapped = {};
  EXPECT_FALSE(LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 1, 1, 0, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(UnlockFileEx(file, 1, 1, 0, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(LockFileEx(event, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  CloseHandle(file);
}

#ifndef _WIN32  // another process through fork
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
#endif

}  // namespace
}  // namespace edr_platform_test
