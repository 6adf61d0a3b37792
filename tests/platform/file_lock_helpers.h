// What the byte-range lock tests share: a lock file of a test's folder, and locking and
// unlocking a region of it.
#ifndef EDR_TESTS_PLATFORM_FILE_LOCK_HELPERS_H_
#define EDR_TESTS_PLATFORM_FILE_LOCK_HELPERS_H_

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {

inline HANDLE OpenLockFile(const edr_test::TempDir& folder) {
  return CreateFileW(folder.Wide("lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

struct Region {
  DWORD offset;
  DWORD length;
  bool exclusive;
};

inline BOOL Lock(HANDLE file, const Region& region, bool wait = false) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = region.offset;
  const DWORD flags =
      (region.exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return LockFileEx(file, flags, 0, region.length, 0, &overlapped);
}

inline BOOL Unlock(HANDLE file, DWORD offset, DWORD length) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = offset;
  return UnlockFileEx(file, 0, length, 0, &overlapped);
}

}  // namespace edr_platform_test

#endif  // EDR_TESTS_PLATFORM_FILE_LOCK_HELPERS_H_
