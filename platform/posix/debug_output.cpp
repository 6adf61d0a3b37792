// Debugger output and the interlocked counters.
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "platform/platform_host.h"

namespace {

// Calls run under the shared lock and a change of listener takes it exclusively: once
// SetDebugOutputListener has returned, the old listener is neither running nor called
// again. The flag spares OutputDebugStringW the lock while nobody listens.
struct DebugOutputRoute {
  std::shared_mutex mutex;
  DebugOutputListener listener = nullptr;
  void* context = nullptr;
  std::atomic<bool> attached{false};
};

DebugOutputRoute& Route() {
  // Never destroyed: other libraries may log from their own teardown.
  static DebugOutputRoute* const route = new DebugOutputRoute;
  return *route;
}

}  // namespace

extern "C" {

void WINAPI OutputDebugStringW(LPCWSTR text) {
  DebugOutputRoute& route = Route();
  if (text == nullptr || !route.attached.load(std::memory_order_acquire)) return;
  try {
    const std::shared_lock<std::shared_mutex> lock(route.mutex);
    if (route.listener != nullptr) route.listener(route.context, text);
  } catch (...) {
    // A listener's failure stays with the listener; the caller only wrote a line.
  }
}

// The listener must not call this itself: it would wait for its own call to end.
void SetDebugOutputListener(DebugOutputListener listener, void* context) {
  DebugOutputRoute& route = Route();
  const std::unique_lock<std::shared_mutex> lock(route.mutex);
  route.listener = listener;
  route.context = context;
  route.attached.store(listener != nullptr, std::memory_order_release);
}

LONG WINAPI InterlockedIncrement(LONG volatile* value) {
  return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG WINAPI InterlockedDecrement(LONG volatile* value) {
  return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

}  // extern "C"
