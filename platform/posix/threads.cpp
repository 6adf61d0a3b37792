// Threads in the run-time library's form. The thread holds a reference to its own object,
// so that closing the handle at once, as a fire-and-forget caller does, lets it run on.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "platform/platform_host.h"
#include "platform/posix/event_state.h"
#include "platform/posix/handles.h"
#include "platform/posix/system_errors.h"
#include "platform/posix/test_seams.h"

namespace edr_platform {
namespace {

// Threads started here whose function has not returned yet.
std::atomic<LONG> g_live_threads{0};

class ThreadObject : public KernelObject {
 public:
  ThreadObject(_beginthreadex_proc_type start, void* argument)
      : KernelObject(ObjectKind::kThread), start_(start), argument_(argument) {}
  ~ThreadObject() override {
    if (initialised_) DestroyEventState(&ended_);
  }

  bool Initialize() {
    initialised_ = InitializeEventState(&ended_, true, false, false);
    return initialised_;
  }

  // A thread handle is signalled when its thread has ended.
  DWORD Wait(DWORD milliseconds) override { return WaitEventState(&ended_, milliseconds); }

  // As the run-time library does on Windows, the library that holds the thread's function
  // stays loaded until the function has returned: a host may wait for the thread's work and
  // unload that library at once, while the thread still runs its last instructions there.
  void PinStartModule() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(start_), &info) != 0 && info.dli_fname != nullptr) {
      start_module_ = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    }
  }
  void UnpinStartModule() {
    if (start_module_ != nullptr) dlclose(start_module_);
    start_module_ = nullptr;
  }

  static void* Run(void* self) {
    auto* const thread = static_cast<ThreadObject*>(self);
    thread->start_(thread->argument_);
    SetEventState(&thread->ended_);
    thread->UnpinStartModule();
    thread->ReleaseReference();
    g_live_threads.fetch_sub(1);
    return nullptr;
  }

 private:
  const _beginthreadex_proc_type start_;
  void* const argument_;
  EventState ended_;
  bool initialised_ = false;
  void* start_module_ = nullptr;
};

// Windows thread ids are unique while the thread lives; these never repeat.
unsigned NextThreadId() {
  static std::atomic<unsigned> last_id{0};
  unsigned id;
  do {
    id = last_id.fetch_add(1, std::memory_order_relaxed) + 1;
  } while (id == 0);
  return id;
}

class ThreadAttributes {
 public:
  ThreadAttributes() { pthread_attr_init(&attributes_); }
  ~ThreadAttributes() { pthread_attr_destroy(&attributes_); }
  ThreadAttributes(const ThreadAttributes&) = delete;
  ThreadAttributes& operator=(const ThreadAttributes&) = delete;

  // Nobody joins: the end is seen through the handle.
  bool Configure(unsigned stack_size) {
    if (pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED) != 0) return false;
    if (stack_size == 0) return true;
    const size_t size = stack_size < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stack_size;
    return pthread_attr_setstacksize(&attributes_, size) == 0;
  }
  const pthread_attr_t* get() const { return &attributes_; }

 private:
  pthread_attr_t attributes_;
};

uintptr_t FailThreadStart(DWORD error, int errno_value) {
  SetLastError(error);
  errno = errno_value;
  return 0;
}

uintptr_t StartThread(unsigned stack_size, _beginthreadex_proc_type start, void* argument,
                      unsigned init_flag, unsigned* thread_id) {
  // Suspended creation is not offered: the plug-in starts its threads at once.
  if (start == nullptr || init_flag != 0) return FailThreadStart(ERROR_INVALID_PARAMETER, EINVAL);
  if (seams::TakeFailingThreadStart()) return FailThreadStart(ERROR_NOT_ENOUGH_MEMORY, EAGAIN);
  ThreadAttributes attributes;
  if (!attributes.Configure(stack_size)) return FailThreadStart(ERROR_INVALID_PARAMETER, EINVAL);

  auto object = std::make_unique<ThreadObject>(start, argument);
  if (!object->Initialize()) return FailThreadStart(GetLastError(), EAGAIN);
  ThreadObject* const thread = object.get();
  HANDLE const handle = OpenHandle(std::move(object));
  if (handle == nullptr) return FailThreadStart(ERROR_NOT_ENOUGH_MEMORY, ENOMEM);

  thread->AddReference();  // the thread's own
  thread->PinStartModule();
  g_live_threads.fetch_add(1);
  pthread_t system_thread;
  const int result = pthread_create(&system_thread, attributes.get(), &ThreadObject::Run, thread);
  if (result != 0) {
    g_live_threads.fetch_sub(1);
    thread->UnpinStartModule();
    thread->ReleaseReference();
    CloseOpenHandle(handle);
    return FailThreadStart(ErrorFromErrno(result), result);
  }
  if (thread_id != nullptr) *thread_id = NextThreadId();
  return reinterpret_cast<uintptr_t>(handle);
}

}  // namespace
}  // namespace edr_platform

extern "C" LONG GetLiveThreadCount(void) { return edr_platform::g_live_threads.load(); }

// Security attributes are not used.
extern "C" uintptr_t _beginthreadex(void*, unsigned stack_size, _beginthreadex_proc_type start,
                                    void* argument, unsigned init_flag, unsigned* thread_id) {
  return edr_platform::GuardExport<uintptr_t>(0, [&] {
    return edr_platform::StartThread(stack_size, start, argument, init_flag, thread_id);
  });
}

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
