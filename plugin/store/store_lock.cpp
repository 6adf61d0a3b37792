#include "plugin/store/store_lock.h"

#include <algorithm>
#include <chrono>

#include "plugin/base/plugin_log.h"
#ifdef _WIN32
#include "plugin/base/side_task.h"
#endif
#include "plugin/store/store_access.h"
#include "text/text_convert.h"

namespace {

constexpr WCHAR kLockFileSuffix[] = WIDE(".writelock");
// Longer than any batch of a real policy takes; a writer that holds the lock longer hangs.
constexpr DWORD kLockTimeoutMs = 60000;
// A lock that is taken is tried again, soon at first and then less often: LockFileEx waits
// without a bound or not at all.
constexpr DWORD kFirstPauseMs = 1;
constexpr DWORD kLongestPauseMs = 8;

// The innermost lock that this thread holds; each names the one it was made inside.
thread_local StoreLock* t_innermost = nullptr;

void LogNotHad(const WideString& path, const WCHAR* reason) {
  PluginLogFormat(kLogFailure,
                  WIDE("The store lock %s cannot be had: %s; the store is left alone!"),
                  path.c_str(), reason);
}

// Why the lock file could not be opened, in words, after the system's code.
WideString OpenFailure(const WideString& path, DWORD error) {
  const WCHAR* words = WIDE("it cannot be opened");
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    words = WIDE("a folder stands at its name");
  } else if (error == ERROR_CANT_ACCESS_FILE) {
    words = WIDE("a link stands at its name, and a link is not followed");
  } else if (error == ERROR_CANT_RESOLVE_FILENAME) {
    words = WIDE("its name leads round a loop of links");
  } else if (error == ERROR_ACCESS_DENIED) {
    words = WIDE("this process may not write it");
  } else if (error == ERROR_PATH_NOT_FOUND) {
    words = WIDE("the store's folder is not there");
  } else if (error == ERROR_PIPE_NOT_CONNECTED) {
    words = WIDE("a pipe stands at its name");
  } else if (error == ERROR_SHARING_VIOLATION) {
    words = WIDE("another handle holds it without sharing it");
  }
  return FormatWide(WIDE("opening it failed with error %u (%s)"), static_cast<unsigned>(error),
                    words);
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline LockDeadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockTimeoutMs);
}

// The first byte of the lock file, waited for until the deadline.
Status LockFirstByte(HANDLE file, Deadline deadline) {
  OVERLAPPED region = {};  // its first byte
  DWORD pause = kFirstPauseMs;
  for (;;) {
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
      return Status::Ok();
    }
    const DWORD error = GetLastError();
    const auto now = std::chrono::steady_clock::now();
    if (error != ERROR_LOCK_VIOLATION) {
      return Status::IoError(
          FormatWide(WIDE("locking it failed with error %u"), static_cast<unsigned>(error)));
    }
    if (now >= deadline) {
      return Status::Unavailable(FormatWide(WIDE("another writer has held it for %u ms"),
                                            static_cast<unsigned>(kLockTimeoutMs)));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    Sleep(std::min<DWORD>(pause, static_cast<DWORD>(left) + 1));
    pause = std::min(pause * 2, kLongestPauseMs);
  }
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The identity of the file at `path` now, not through a link; a failure when there is none
// that can be opened and told.
Status IdentityAtPath(const WideString& path, BY_HANDLE_FILE_INFORMATION* identity) {
  const HANDLE file =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return Status::SystemFailure(WIDE("opening the lock file"), GetLastError());
  }
  Status known = Status::Ok();
  if (!GetFileInformationByHandle(file, identity)) {
    known = Status::SystemFailure(WIDE("telling what the lock file is"), GetLastError());
  }
  CloseHandle(file);
  return known;
}

// True when the open `file` is the file at `path`: a lock of a file that has been removed or
// replaced since it was opened keeps no other writer out, since they open what is there now.
bool IsFileAtPath(HANDLE file, const WideString& path) {
  BY_HANDLE_FILE_INFORMATION held;
  BY_HANDLE_FILE_INFORMATION named;
  return GetFileInformationByHandle(file, &held) && IdentityAtPath(path, &named).ok() &&
         SameFile(held, named);
}

// Removes the file at `path` when it is still the file `found`.
void RemoveIfStill(const WideString& path, const BY_HANDLE_FILE_INFORMATION& found) {
  BY_HANDLE_FILE_INFORMATION now;
  if (IdentityAtPath(path, &now).ok() && SameFile(now, found)) DeleteFileW(path.c_str());
}

const WCHAR* KindOf(DWORD type) {
  if (type == FILE_TYPE_PIPE) return WIDE("a pipe");
  if (type == FILE_TYPE_CHAR) return WIDE("a device");
  return WIDE("something other than a file");
}

}  // namespace

WideString StoreLockPath(const std::string& databasePath) {
  if (databasePath.empty()) return WideString();
  WideString path;
  Utf8ToWide(databasePath.c_str(), &path);
  return path.empty() ? path : path + kLockFileSuffix;
}

StoreLock::StoreLock() : StoreLock(StoreDatabasePath()) {}

StoreLock::StoreLock(const std::string& databasePath) : path_(StoreLockPath(databasePath)) {
  if (path_.empty()) {
    held_ = true;
    return;
  }
#ifdef _WIN32
  if (Holder() == nullptr && OnSideTaskThread()) {
    // Its caller may hold the lock, and waits for this work: the lock would be waited for
    // until its time ran out.
    LogNotHad(path_, WIDE("it is asked for by work done aside, whose caller may hold it"));
    return;
  }
#endif
  if (Holder() != nullptr) {
    // This thread holds it already (the outermost lets it go): still on the file at its name,
    // or taken again, so that what the caller reads next is read under the lock.
    bool taken_again = false;
    if (!KeepHolding(&taken_again).ok()) return;
  } else {
    const Status locked = Lock();
    if (!locked.ok()) {
      LogNotHad(path_, locked.reason());
      return;
    }
  }
  held_ = true;
  outer_ = t_innermost;
  t_innermost = this;
}

Status StoreLock::Lock() {
  const Deadline deadline = LockDeadline();
  bool replacing_logged = false;
  for (DWORD pause = kFirstPauseMs;; pause = std::min(pause * 2, kLongestPauseMs)) {
    // Not through a link, which could lead anywhere: the file is the one in the store's
    // folder, or the lock is not had.
    file_ = CreateFileW(
        path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | EDR_FILE_FLAG_OWNER_ONLY, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return Status::Refused(OpenFailure(path_, GetLastError()));
    // A fifo or a device at the name: no lock of one keeps writers of the store apart.
    const DWORD type = GetFileType(file_);
    if (type != FILE_TYPE_DISK) {
      Close();
      return Status::Refused(FormatWide(WIDE("%s stands at its name"), KindOf(type)));
    }
    // A lock file that the store's writer did not make for itself (another user's, or one that
    // others may write) could be held by a process that may not write the store: it is not
    // waited for but replaced by one of the writer's own. Only a file that is still the one
    // found is removed, so that another writer's new one stays.
    if (!edr_platform::IsPrivateFile(file_)) {
      BY_HANDLE_FILE_INFORMATION found;
      const bool known = GetFileInformationByHandle(file_, &found) != FALSE;
      Close();
      if (!known) return Status::IoError(WIDE("what it is cannot be told"));
      if (!replacing_logged) {
        PluginLogFormat(kLogFailure,
                        WIDE("The store lock %s is not the store writer's own (another user's, "
                             "or others may write it): it is replaced by a new one!"),
                        path_.c_str());
        replacing_logged = true;
      }
      RemoveIfStill(path_, found);
    } else {
      Status locked = LockFirstByte(file_, deadline);
      if (!locked.ok()) {
        Close();
        return locked;
      }
      if (IsFileAtPath(file_, path_)) return Status::Ok();
      // Removed or replaced while this writer waited: the file now at the name is taken.
      Close();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Status::Unavailable(
          FormatWide(WIDE("the file at its name was replaced again and again for %u ms"),
                     static_cast<unsigned>(kLockTimeoutMs)));
    }
    Sleep(pause);
  }
}

void StoreLock::Close() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  OVERLAPPED region = {};
  UnlockFileEx(file_, 0, 1, 0, &region);
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

Status StoreLock::KeepHolding(bool* taken_again) {
  *taken_again = false;
  StoreLock* const holder = Holder();
  if (holder == nullptr || IsFileAtPath(holder->file_, path_)) return Status::Ok();
  // The file was removed or replaced under the lock (POSIX lets anyone who may write the
  // folder do that; Windows refuses while the file is held): another writer may be in, and
  // what was read under the old file may be out of date.
  PluginLogFormat(kLogFailure,
                  WIDE("The store lock %s was removed or replaced while it was held: it is "
                       "taken again!"),
                  path_.c_str());
  holder->Close();
  Status locked = holder->Lock();
  if (!locked.ok()) {
    LogNotHad(path_, locked.reason());
    return locked;
  }
  *taken_again = true;
  return Status::Ok();
}

StoreLock* StoreLock::Holder() const {
  for (StoreLock* lock = t_innermost; lock != nullptr; lock = lock->outer_) {
    if (lock->path_ == path_ && lock->file_ != INVALID_HANDLE_VALUE) return lock;
  }
  return nullptr;
}

StoreLock::~StoreLock() {
  // Locks are made and go in the reverse order, as the locals they are.
  if (held_ && t_innermost == this) t_innermost = outer_;
  Close();
}
