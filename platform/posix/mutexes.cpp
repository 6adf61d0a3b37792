// Mutexes. In a process, each mutex is one state shared by all of the process's handles to
// it (one per name for a named mutex), which records the owning thread and how often it has
// won its waits: a Windows mutex is recursive for its owner and belongs to the thread, not
// to the handle it was waited through. Between processes a named mutex is its MutexFile.
//
// Windows abandons a mutex whose owning thread ends. Here a thread that ends owning a mutex
// is found out by the next waiter of its own process; a waiter in another process hears of it
// when the owner's process ends or closes its last handle to the mutex.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/posix/handles.h"
#include "platform/posix/internal_utf.h"
#include "platform/posix/mutex_file.h"
#include "platform/posix/shared_event_memory.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

// How often a waiter looks whether the owning thread of its own process still lives.
constexpr auto kOwnerCheckInterval = std::chrono::milliseconds(50);

pid_t CurrentThread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

bool ThreadIsAlive(pid_t thread) {
  return syscall(SYS_tgkill, getpid(), thread, 0) == 0 || errno == EPERM;
}

MutexDeadline DeadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

class MutexState {
 public:
  // `file` is null for an unnamed mutex.
  explicit MutexState(std::unique_ptr<MutexFile> file)
      : file_(std::move(file)), process_(getpid()) {}

  // The last handle of this process to the mutex has gone.
  ~MutexState() {
    if (file_ == nullptr || process_ != getpid()) return;  // a child's copy: the parent's
    if (file_locked_) {
      file_->Abandon();
    } else {
      file_->CloseUnused();
    }
  }
  MutexState(const MutexState&) = delete;
  MutexState& operator=(const MutexState&) = delete;

  DWORD Acquire(DWORD milliseconds) {
    const MutexDeadline deadline = DeadlineAfter(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ForgetInheritedState()) return WAIT_FAILED;
    const pid_t self = CurrentThread();
    if (owner_ == self) {
      if (count_ == std::numeric_limits<uint32_t>::max()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
      ++count_;
      return WAIT_OBJECT_0;
    }
    bool abandoned = false;
    while (owner_ != 0) {
      if (!ThreadIsAlive(owner_)) {
        // Its process still holds the file's lock, which passes to this thread with it.
        owner_ = 0;
        count_ = 0;
        abandoned = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (deadline && now >= *deadline) return WAIT_TIMEOUT;
      auto wake = now + kOwnerCheckInterval;
      if (deadline) wake = std::min(wake, *deadline);
      changed_.wait_until(lock, wake);
    }
    // Claimed: the other threads of this process wait from here on, also while this one
    // waits for the other processes.
    owner_ = self;
    count_ = 1;
    if (file_ != nullptr && !file_locked_) {
      lock.unlock();
      const MutexFileLock result = file_->Lock(deadline);
      lock.lock();
      if (result == MutexFileLock::kTimeout || result == MutexFileLock::kFailed) {
        owner_ = 0;
        count_ = 0;
        changed_.notify_all();
        return result == MutexFileLock::kTimeout ? WAIT_TIMEOUT : WAIT_FAILED;
      }
      file_locked_ = true;
      abandoned = abandoned || result == MutexFileLock::kAbandoned;
    }
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!ForgetInheritedState()) return false;
    if (owner_ == 0 || owner_ != CurrentThread()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--count_ > 0) return true;
    owner_ = 0;
    if (file_locked_) {
      file_->Unlock();
      file_locked_ = false;
    }
    changed_.notify_all();
    return true;
  }

  // Under the registry's lock, for a second handle of this process.
  bool Rejoin() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ForgetInheritedState();
  }

 private:
  // In a child of fork: no thread of the child owns the mutex, and the parent's lock is
  // the parent's. Under mutex_.
  bool ForgetInheritedState() {
    if (process_ == getpid()) return true;
    owner_ = 0;
    count_ = 0;
    file_locked_ = false;
    if (file_ != nullptr && !file_->ReopenAfterFork()) return false;
    process_ = getpid();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;  // the owner has gone
  const std::unique_ptr<MutexFile> file_;
  pid_t process_;             // the process this state belongs to
  pid_t owner_ = 0;           // the owning thread; 0: none
  uint32_t count_ = 0;        // the owner's waits not yet released
  bool file_locked_ = false;  // this process holds the file's lock
};

// The named mutexes of this process. A state goes when its last handle does, under the
// registry's lock, so that a new handle never meets a state that is being torn down.
class MutexRegistry {
 public:
  // The state of `utf8_name`, made when the process has none; *created when the mutex is
  // new in the system as well. Null with the last error set.
  std::shared_ptr<MutexState> Open(const std::string& utf8_name, bool* created) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = states_.find(utf8_name);
    if (found != states_.end()) {
      if (std::shared_ptr<MutexState> state = found->second.lock()) {
        if (!state->Rejoin()) return nullptr;
        *created = false;
        return state;
      }
      states_.erase(found);
    }
    auto file = std::make_unique<MutexFile>(MutexFile::PathOf(utf8_name));
    if (!file->Open(created)) return nullptr;
    auto state = std::make_shared<MutexState>(std::move(file));
    states_[utf8_name] = state;
    return state;
  }

  void Drop(std::shared_ptr<MutexState>* state) {
    const std::lock_guard<std::mutex> lock(mutex_);
    state->reset();
    for (auto entry = states_.begin(); entry != states_.end();) {
      entry = entry->second.expired() ? states_.erase(entry) : std::next(entry);
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<MutexState>> states_;
};

MutexRegistry& Registry() {
  // Never destroyed: threads that outlive main may still close their handles.
  static MutexRegistry* const registry = new MutexRegistry;
  return *registry;
}

class MutexObject : public KernelObject {
 public:
  MutexObject(std::shared_ptr<MutexState> state, bool named)
      : KernelObject(ObjectKind::kMutex), state_(std::move(state)), named_(named) {}
  ~MutexObject() override {
    if (named_) Registry().Drop(&state_);
  }

  DWORD Wait(DWORD milliseconds) override { return state_->Acquire(milliseconds); }
  MutexState* state() const { return state_.get(); }

 private:
  std::shared_ptr<MutexState> state_;
  const bool named_;
};

// Windows keeps events and mutexes in one namespace.
bool NamedEventExists(const std::string& utf8_name) {
  const int fd = shm_open(SharedEventObjectName(utf8_name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

HANDLE CreateMutexHandle(bool initial_owner, LPCWSTR name) {
  std::shared_ptr<MutexState> state;
  bool created = true;
  const bool named = name != nullptr && name[0] != 0;
  if (!named) {
    state = std::make_shared<MutexState>(nullptr);
  } else {
    std::string utf8_name;
    if (!Utf16ToUtf8(name, &utf8_name)) {
      SetLastError(ERROR_INVALID_NAME);
      return nullptr;
    }
    // A backslash would name a namespace on Windows; none is known here.
    if (utf8_name.find('\\') != std::string::npos) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return nullptr;
    }
    if (NamedEventExists(utf8_name)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    state = Registry().Open(utf8_name, &created);
    if (state == nullptr) return nullptr;
  }
  MutexState* const raw = state.get();
  HANDLE const handle = OpenHandle(std::make_unique<MutexObject>(std::move(state), named));
  if (handle == nullptr) return nullptr;
  // Windows hands a new mutex to its creator at once; a process that opens the name in the
  // meantime can only have it first here, and is waited for.
  if (created && initial_owner && raw->Acquire(INFINITE) == WAIT_FAILED) {
    const DWORD error = GetLastError();
    CloseOpenHandle(handle);
    SetLastError(error);
    return nullptr;
  }
  SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

}  // namespace
}  // namespace edr_platform

extern "C" {

// Security attributes are not used: a named mutex is open to processes of the same user.
HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCWSTR name) {
  return edr_platform::GuardExport<HANDLE>(
      nullptr, [&] { return edr_platform::CreateMutexHandle(initial_owner != FALSE, name); });
}

BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  using edr_platform::ObjectKind;
  const edr_platform::ObjectReference object(mutex, ObjectKind::kMutex);
  if (!object) return FALSE;
  return edr_platform::GuardExport<BOOL>(FALSE, [&] {
    return object.as<edr_platform::MutexObject>()->state()->Release() ? TRUE : FALSE;
  });
}

}  // extern "C"
