#include "plugin/store/store_lock.h"

#include <algorithm>
#include <chrono>

#include "common/text_convert.h"
#include "plugin/base/plugin_log.h"
#include "plugin/store/store_access.h"

namespace {

constexpr WCHAR kLockFileSuffix[] = WIDE(".writelock");
// Longer than any batch of a real policy takes; a writer that holds the lock longer hangs.
constexpr DWORD kLockTimeoutMs = 60000;
// A lock that is taken is tried again, soon at first and then less often: LockFileEx waits
// without a bound or not at all.
constexpr DWORD kFirstPauseMs = 1;
constexpr DWORD kLongestPauseMs = 8;

// The innermost lock that this thread holds; each names the one it was made inside.
thread_local const StoreLock* t_innermost = nullptr;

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

// The first byte of the lock file, waited for up to kLockTimeoutMs.
Status LockFirstByte(HANDLE file) {
  OVERLAPPED region = {};  // its first byte
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockTimeoutMs);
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
  for (const StoreLock* lock = t_innermost; lock != nullptr; lock = lock->outer_) {
    if (lock->path_ == path_) {
      held_ = true;  // this thread holds it already: the outermost lets it go
      break;
    }
  }
  if (!held_) {
    const Status locked = Lock();
    if (!locked.ok()) {
      LogNotHad(path_, locked.reason());
      return;
    }
    held_ = true;
  }
  outer_ = t_innermost;
  t_innermost = this;
}

Status StoreLock::Lock() {
  // Not through a link, which could lead anywhere: the file is the one in the store's
  // folder, or the lock is not had.
  file_ = CreateFileW(
      path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | EDR_FILE_FLAG_OWNER_ONLY, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return Status::Refused(OpenFailure(path_, GetLastError()));
  // A fifo or a device at the name: no lock of one keeps writers of the store apart.
  const DWORD type = GetFileType(file_);
  Status status = type == FILE_TYPE_DISK
                      ? LockFirstByte(file_)
                      : Status::Refused(FormatWide(WIDE("%s stands at its name"), KindOf(type)));
  if (!status.ok()) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  return status;
}

StoreLock::~StoreLock() {
  // Locks are made and go in the reverse order, as the locals they are.
  if (held_ && t_innermost == this) t_innermost = outer_;
  if (file_ != INVALID_HANDLE_VALUE) {
    OVERLAPPED region = {};
    UnlockFileEx(file_, 0, 1, 0, &region);
    CloseHandle(file_);
  }
}
