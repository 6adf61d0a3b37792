// Byte-range locks, held by the handle: two handles of one process exclude each other as two
// processes do. The same cases run against the POSIX layer and against kernel32.
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>

#include "platform/win_api.h"
#include "tests/platform/file_lock_helpers.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;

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
// it), which the layer gives too; what Wine's kernel32 gives is in test_platform_facts.h.
void ExpectNotLocked() {
  const DWORD error = GetLastError();
  EXPECT_TRUE(edr_test::IsNotLockedError(error)) << error;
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

}  // namespace
}  // namespace edr_platform_test
