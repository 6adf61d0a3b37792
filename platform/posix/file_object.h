// The kernel object behind a file handle: its descriptor, the access it was opened with, and
// the byte-range locks that it holds.
#ifndef EDR_PLATFORM_POSIX_FILE_OBJECT_H_
#define EDR_PLATFORM_POSIX_FILE_OBJECT_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/posix/handles.h"

namespace edr_platform {

// One lock that a handle holds: [start, end) in bytes.
struct LockedRegion {
  int64_t start;
  int64_t end;
  bool exclusive;
};

class FileObject : public KernelObject {
 public:
  FileObject(int fd, DWORD access) : KernelObject(ObjectKind::kFile), fd_(fd), access_(access) {}
  // Closing the descriptor drops the locks, which belong to this open of the file alone.
  ~FileObject() override;

  // File handles are not waited on here.
  DWORD Wait(DWORD) override {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }

  int fd() const { return fd_; }
  // Windows checks the access the handle was opened with, not the file's own permissions.
  bool Allows(DWORD right) const { return (access_ & right) != 0; }

  // Taken for the whole of a lock or unlock call (file_locks.cpp), with `locks` under it.
  std::mutex& lock_mutex() { return lock_mutex_; }
  std::vector<LockedRegion>& locks() { return locks_; }

 private:
  const int fd_;
  const DWORD access_;
  std::mutex lock_mutex_;
  std::vector<LockedRegion> locks_;
};

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_FILE_OBJECT_H_
