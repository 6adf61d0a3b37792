// Byte-range locks: LockFileEx and UnlockFileEx over Linux's open file description locks
// (F_OFD_SETLK). Those belong to one open of a file, as Windows' locks belong to one handle,
// so two handles of one process exclude each other as two processes do; a process's classic
// fcntl locks would merge across all its descriptors and vanish with the close of any one.
//
// The description holds, for each byte, the strongest of the handle's own locks over it.
// Windows keeps every lock apart (a shared lock over the handle's exclusive one, two shared
// ones over the same bytes, each with its own unlock), so the handle's locks are listed too,
// and an unlock sets each byte of its region back to what the locks that stay ask for.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/posix/file_object.h"
#include "platform/posix/handles.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

// The largest offset that a lock can reach here; a region that goes on beyond it ends there,
// where no byte of a file can be.
constexpr int64_t kFarthest = std::numeric_limits<int64_t>::max();

// The region of a call, or false for one of no bytes or one that starts beyond kFarthest.
bool RegionOf(DWORD length_low, DWORD length_high, const OVERLAPPED& overlapped,
              LockedRegion* region) {
  const uint64_t length = (static_cast<uint64_t>(length_high) << 32) | length_low;
  const uint64_t start = (static_cast<uint64_t>(overlapped.OffsetHigh) << 32) | overlapped.Offset;
  if (length == 0 || start >= static_cast<uint64_t>(kFarthest)) return false;
  region->start = static_cast<int64_t>(start);
  region->end = length > static_cast<uint64_t>(kFarthest) - start
                    ? kFarthest
                    : static_cast<int64_t>(start + length);
  return true;
}

bool Overlap(const LockedRegion& a, const LockedRegion& b) {
  return a.start < b.end && b.start < a.end;
}

// Sets the description's lock of [start, end) to `type` (F_RDLCK, F_WRLCK or F_UNLCK).
bool SetDescriptionLock(int fd, short type, int64_t start, int64_t end, bool wait) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = end - start;
  int result;
  do {
    result = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

// The pieces of `region` that none of `locks` covers.
std::vector<LockedRegion> Uncovered(const LockedRegion& region,
                                    const std::vector<LockedRegion>& locks) {
  std::vector<LockedRegion> inside;
  for (const LockedRegion& lock : locks) {
    if (Overlap(lock, region)) inside.push_back(lock);
  }
  std::sort(inside.begin(), inside.end(),
            [](const LockedRegion& a, const LockedRegion& b) { return a.start < b.start; });
  std::vector<LockedRegion> pieces;
  int64_t from = region.start;
  for (const LockedRegion& lock : inside) {
    if (lock.start > from) pieces.push_back(LockedRegion{from, lock.start, false});
    from = std::max(from, lock.end);
  }
  if (from < region.end) pieces.push_back(LockedRegion{from, region.end, false});
  return pieces;
}

void SetLockError(int error) {
  SetLastError(error == EAGAIN || error == EACCES ? ERROR_LOCK_VIOLATION : ErrorFromErrno(error));
}

BOOL Lock(FileObject* file, bool exclusive, bool wait, const LockedRegion& region) {
  const std::lock_guard<std::mutex> guard(file->lock_mutex());
  std::vector<LockedRegion>& locks = file->locks();
  if (!file->Allows(exclusive ? GENERIC_WRITE : GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  locks.reserve(locks.size() + 1);  // so that a lock once taken is always listed
  if (exclusive) {
    // Overlapping one of the handle's own locks, it would wait for ever on Windows.
    for (const LockedRegion& lock : locks) {
      if (Overlap(lock, region)) {
        SetLastError(ERROR_LOCK_VIOLATION);
        return FALSE;
      }
    }
    if (!SetDescriptionLock(file->fd(), F_WRLCK, region.start, region.end, wait)) {
      SetLockError(errno);
      return FALSE;
    }
  } else {
    // Where the handle's own locks are, the description holds at least a shared lock already.
    const std::vector<LockedRegion> fresh = Uncovered(region, locks);
    for (size_t i = 0; i < fresh.size(); ++i) {
      if (SetDescriptionLock(file->fd(), F_RDLCK, fresh[i].start, fresh[i].end, wait)) continue;
      const int error = errno;
      for (size_t done = 0; done < i; ++done) {
        SetDescriptionLock(file->fd(), F_UNLCK, fresh[done].start, fresh[done].end, false);
      }
      SetLockError(error);
      return FALSE;
    }
  }
  locks.push_back(LockedRegion{region.start, region.end, exclusive});
  return TRUE;
}

BOOL Unlock(FileObject* file, const LockedRegion& region) {
  const std::lock_guard<std::mutex> guard(file->lock_mutex());
  std::vector<LockedRegion>& locks = file->locks();
  auto found = locks.end();
  for (auto lock = locks.begin(); lock != locks.end(); ++lock) {
    if (lock->start != region.start || lock->end != region.end) continue;
    if (found == locks.end() || lock->exclusive) found = lock;  // the exclusive one first
  }
  if (found == locks.end()) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  // Each piece of the region between the edges of the locks that stay gets the strongest of
  // them, or none: only ever a lock let go or made weaker, which nothing can refuse. (All that
  // needs memory comes first, so that nothing is changed when it cannot be had.)
  std::vector<int64_t> edges = {region.start, region.end};
  for (auto lock = locks.begin(); lock != locks.end(); ++lock) {
    if (lock == found) continue;
    if (lock->start > region.start && lock->start < region.end) edges.push_back(lock->start);
    if (lock->end > region.start && lock->end < region.end) edges.push_back(lock->end);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  bool all = true;
  int error = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const LockedRegion piece{edges[i], edges[i + 1], false};
    short type = F_UNLCK;
    for (auto lock = locks.begin(); lock != locks.end(); ++lock) {
      if (lock == found || !Overlap(*lock, piece)) continue;
      type = lock->exclusive ? F_WRLCK : F_RDLCK;
      if (lock->exclusive) break;
    }
    if (!SetDescriptionLock(file->fd(), type, piece.start, piece.end, false) && all) {
      all = false;
      error = errno;
    }
  }
  locks.erase(found);
  if (!all) {
    SetLockError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace edr_platform

extern "C" {

BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low,
                       DWORD length_high, LPOVERLAPPED overlapped) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  edr_platform::LockedRegion region{};
  if (reserved != 0 || overlapped == nullptr ||
      (flags & ~(LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK)) != 0 ||
      !edr_platform::RegionOf(length_low, length_high, *overlapped, &region)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return edr_platform::GuardExport<BOOL>(FALSE, [&] {
    return edr_platform::Lock(object.as<edr_platform::FileObject>(),
                              (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0,
                              (flags & LOCKFILE_FAIL_IMMEDIATELY) == 0, region);
  });
}

BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low, DWORD length_high,
                         LPOVERLAPPED overlapped) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  edr_platform::LockedRegion region{};
  if (reserved != 0 || overlapped == nullptr ||
      !edr_platform::RegionOf(length_low, length_high, *overlapped, &region)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return edr_platform::GuardExport<BOOL>(
      FALSE, [&] { return edr_platform::Unlock(object.as<edr_platform::FileObject>(), region); });
}

}  // extern "C"
