#include "platform/posix/mutex_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/posix/object_names.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

constexpr char kMutexFilePrefix[] = "/dev/shm/edr_mutex.";
constexpr char kFree = 0;
constexpr char kOwned = 1;
// flock has no timeout: a waiter tries again, soon at first and then less often.
constexpr auto kFirstRetry = std::chrono::milliseconds(1);
constexpr auto kLongestRetry = std::chrono::milliseconds(8);
// Creation can race with the removal of the file by a last close in another process.
constexpr int kOpenAttempts = 100;

char ReadMark(int fd) {
  char mark = kFree;
  if (pread(fd, &mark, 1, 0) != 1) return kFree;  // a new, empty file
  return mark;
}

// A mark that cannot be written costs no exclusion, only the news of a later abandonment.
void WriteMark(int fd, char mark) {
  if (pwrite(fd, &mark, 1, 0) != 1) return;
}

}  // namespace

std::string MutexFile::PathOf(const std::string& utf8_name) {
  return kMutexFilePrefix + EncodeObjectName(utf8_name);
}

MutexFile::~MutexFile() { CloseDescriptor(); }

bool MutexFile::Open(bool* created) { return OpenDescriptor(created); }

bool MutexFile::OpenDescriptor(bool* created) {
  CloseDescriptor();
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    fd_ =
        open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd_ >= 0) {
      *created = true;
      return true;
    }
    if (errno != EEXIST) break;
    fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ >= 0) {
      struct stat status;
      if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        CloseDescriptor();
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
      *created = false;
      return true;
    }
    if (errno != ENOENT) break;  // ENOENT: removed by a last close meanwhile
  }
  SetLastError(PathErrorFromErrno(errno, path_));
  return false;
}

bool MutexFile::StillNamed() const {
  struct stat opened;
  struct stat named;
  return fstat(fd_, &opened) == 0 && stat(path_.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void MutexFile::CloseDescriptor() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

MutexFileLock MutexFile::Lock(const MutexDeadline& deadline) {
  auto retry = kFirstRetry;
  for (;;) {
    if (fd_ < 0) {
      bool created = false;
      if (!OpenDescriptor(&created)) return MutexFileLock::kFailed;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      if (!StillNamed()) {
        CloseDescriptor();  // the lock of a removed file; the file under the name counts
        continue;
      }
      if (ReadMark(fd_) == kOwned) return MutexFileLock::kAbandoned;
      WriteMark(fd_, kOwned);
      return MutexFileLock::kLocked;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      SetLastErrorFromErrno();
      return MutexFileLock::kFailed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (deadline && now >= *deadline) return MutexFileLock::kTimeout;
    auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(retry);
    if (deadline) pause = std::min(pause, *deadline - now);
    std::this_thread::sleep_for(pause);
    retry = std::min(retry * 2, kLongestRetry);
  }
}

void MutexFile::Unlock() {
  if (fd_ < 0) return;
  WriteMark(fd_, kFree);
  flock(fd_, LOCK_UN);
}

void MutexFile::Abandon() { CloseDescriptor(); }

void MutexFile::CloseUnused() {
  // An abandoned mutex keeps its file, so that a process still waiting for it hears of it.
  if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0 && StillNamed() && ReadMark(fd_) == kFree) {
    unlink(path_.c_str());
  }
  CloseDescriptor();
}

bool MutexFile::ReopenAfterFork() {
  // Closing the shared descriptor leaves the parent's lock alone; only LOCK_UN or the close
  // of the parent's own descriptor would drop it.
  bool created = false;
  return OpenDescriptor(&created);
}

}  // namespace edr_platform
