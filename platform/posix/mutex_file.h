// The part of a named mutex that other processes see: an flock on a file under /dev/shm,
// held by the process while one of its threads owns the mutex. The system drops the lock
// when the process ends, however it ends; the file's first byte says whether an owner holds
// the mutex, so the next owner after one that died learns that the mutex was abandoned.
#ifndef EDR_PLATFORM_POSIX_MUTEX_FILE_H_
#define EDR_PLATFORM_POSIX_MUTEX_FILE_H_

#include <chrono>
#include <optional>
#include <string>

namespace edr_platform {

using MutexDeadline = std::optional<std::chrono::steady_clock::time_point>;  // none: INFINITE

enum class MutexFileLock { kLocked, kAbandoned, kTimeout, kFailed };

// One open file description per object, so that two of them exclude each other even in one
// process. Not thread-safe: its mutex state calls it only from the thread that is becoming
// or is the owner, or with no other user left.
class MutexFile {
 public:
  // The file of a UTF-8 mutex name.
  static std::string PathOf(const std::string& utf8_name);

  explicit MutexFile(std::string path) : path_(std::move(path)) {}
  ~MutexFile();
  MutexFile(const MutexFile&) = delete;
  MutexFile& operator=(const MutexFile&) = delete;

  // Opens the file, creating it when there is none; *created tells which. False, with the
  // last error set, when it cannot be had.
  bool Open(bool* created);
  // Takes the lock, trying again until the deadline; kFailed sets the last error.
  MutexFileLock Lock(const MutexDeadline& deadline);
  // Marks the mutex free and drops the lock.
  void Unlock();
  // Drops the lock with the mutex still marked owned, as an owner's death does.
  void Abandon();
  // For the last handle of the process, with the lock not held: removes the file when nobody
  // holds the lock, so that mutexes leave nothing behind, and closes it.
  void CloseUnused();
  // In a child of fork: gives up the descriptor shared with the parent, whose lock stays the
  // parent's, and opens one of its own. False, with the last error set, when it cannot.
  bool ReopenAfterFork();

 private:
  bool OpenDescriptor(bool* created);
  // True while the descriptor is still the file under the path: a closer may have removed
  // it, and a lock on a removed file excludes nobody.
  bool StillNamed() const;
  void CloseDescriptor();

  const std::string path_;
  int fd_ = -1;
};

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_MUTEX_FILE_H_
