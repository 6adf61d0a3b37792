#include "platform/posix/shared_event_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/posix/internal_utf.h"
#include "platform/posix/object_names.h"
#include "platform/posix/shared_event_layout.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {

namespace {

constexpr size_t kLayoutSize = sizeof(SharedEventLayout);
// A creator initialises its object in microseconds; one that has left it unfinished this
// long has died half-way, and the object is removed. A slow but live creator (a loaded
// machine, a sanitizer build) is waited for rather than robbed of its name.
constexpr time_t kDeadCreatorSeconds = 30;
constexpr long kPollIntervalNanoseconds = 1000000L;
// Creation can race with the last close of the same name in another process.
constexpr int kOpenAttempts = 100;

void PausePoll() {
  const timespec interval{0, kPollIntervalNanoseconds};
  nanosleep(&interval, nullptr);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  const int fd_;
};

SharedEventLayout* MapLayout(int fd) {
  void* const memory = mmap(nullptr, kLayoutSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) return nullptr;
  return static_cast<SharedEventLayout*>(memory);
}

void UnmapLayout(SharedEventLayout* layout) { munmap(layout, kLayoutSize); }

// The creator's side: a fresh object that nobody can use before `ready`.
SharedEventLayout* CreateLayout(int fd, bool manual_reset, bool initial_state) {
  if (ftruncate(fd, static_cast<off_t>(kLayoutSize)) != 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  SharedEventLayout* const layout = MapLayout(fd);
  if (layout == nullptr) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  if (!InitializeEventState(&layout->event, manual_reset, initial_state, true)) {
    UnmapLayout(layout);
    return nullptr;
  }
  for (SharedEventHolder& holder : layout->holders) holder = SharedEventHolder{0, 0};
  layout->holders[0] = SharedEventHolder{static_cast<int32_t>(getpid()), 1};
  layout->removed = 0;
  __atomic_store_n(&layout->ready, 1u, __ATOMIC_RELEASE);
  return layout;
}

enum class JoinResult { kJoined, kGone, kFailed };

// Removes the name of an object that nobody may use any more; under the event's mutex, so
// that nobody can count themselves in meanwhile, and a later creator gets a fresh object.
void RemoveObject(SharedEventLayout* layout, const char* object_name) {
  layout->removed = 1;
  shm_unlink(object_name);
}

bool ObjectIsSized(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && static_cast<size_t>(status.st_size) >= kLayoutSize;
}

// True when nothing has changed the object for kDeadCreatorSeconds.
bool ObjectIsAbandoned(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - status.st_ctim.tv_sec > kDeadCreatorSeconds;
}

// Waits until the creator has initialised the object and maps it; false when it never will.
bool AwaitCreator(int fd, const char* object_name, SharedEventLayout** mapped) {
  SharedEventLayout* layout = nullptr;
  for (;;) {
    if (layout == nullptr && ObjectIsSized(fd)) {
      layout = MapLayout(fd);
      if (layout == nullptr) return false;
    }
    if (layout != nullptr && __atomic_load_n(&layout->ready, __ATOMIC_ACQUIRE) != 0) {
      *mapped = layout;
      return true;
    }
    if (ObjectIsAbandoned(fd)) break;
    PausePoll();
  }
  // The creator died half-way: the object can never be used, so it goes.
  if (layout != nullptr) UnmapLayout(layout);
  shm_unlink(object_name);
  return false;
}

// The opener's side: counts itself in, unless the object has been removed meanwhile or
// every process that held it has ended.
JoinResult JoinLayout(int fd, const char* object_name, SharedEventLayout** joined) {
  SharedEventLayout* layout = nullptr;
  if (!AwaitCreator(fd, object_name, &layout)) return JoinResult::kGone;
  bool usable = false;
  bool added = false;
  {
    const EventStateLock lock(&layout->event);
    if (layout->removed == 0) {
      usable = PruneEndedHolders(layout);
      if (!usable) RemoveObject(layout, object_name);
    }
    if (usable) added = AddHolderHandle(layout, getpid());
  }
  if (usable && added) {
    *joined = layout;
    return JoinResult::kJoined;
  }
  UnmapLayout(layout);
  if (!usable) return JoinResult::kGone;
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // as many processes hold it as it can record
  return JoinResult::kFailed;
}

}  // namespace

std::string SharedEventObjectName(const std::string& utf8_name) {
  return "/edr_event." + EncodeObjectName(utf8_name);
}

std::unique_ptr<SharedEventMemory> SharedEventMemory::Open(const WCHAR* name, bool manual_reset,
                                                           bool initial_state, bool* created) {
  std::string utf8_name;
  if (!Utf16ToUtf8(name, &utf8_name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  // Made before the object is joined, so that nothing can fail once it counts as a handle.
  std::unique_ptr<SharedEventMemory> memory(
      new SharedEventMemory(SharedEventObjectName(utf8_name)));
  const char* const object_name = memory->object_name_.c_str();

  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const Descriptor fresh(
        shm_open(object_name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (fresh.get() >= 0) {
      memory->layout_ = CreateLayout(fresh.get(), manual_reset, initial_state);
      if (memory->layout_ == nullptr) {
        shm_unlink(object_name);
        return nullptr;
      }
      *created = true;
      return memory;
    }
    if (errno != EEXIST) {
      SetLastErrorFromErrno();
      return nullptr;
    }

    const Descriptor existing(shm_open(object_name, O_RDWR | O_CLOEXEC, 0));
    if (existing.get() < 0) {
      if (errno == ENOENT) continue;  // the last handle closed meanwhile
      SetLastErrorFromErrno();
      return nullptr;
    }
    switch (JoinLayout(existing.get(), object_name, &memory->layout_)) {
      case JoinResult::kJoined:
        *created = false;
        return memory;
      case JoinResult::kGone:
        continue;
      case JoinResult::kFailed:
        return nullptr;
    }
  }
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}

SharedEventMemory::SharedEventMemory(std::string object_name)
    : object_name_(std::move(object_name)) {}

SharedEventMemory::~SharedEventMemory() {
  if (layout_ == nullptr) return;
  {
    const EventStateLock lock(&layout_->event);
    RemoveHolderHandle(layout_, getpid());
    if (layout_->removed == 0 && !PruneEndedHolders(layout_)) {
      RemoveObject(layout_, object_name_.c_str());
    }
  }
  UnmapLayout(layout_);
}

EventState* SharedEventMemory::state() { return &layout_->event; }

}  // namespace edr_platform
