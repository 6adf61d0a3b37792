// Events: unnamed ones live in this process; a named one lives in a shared memory object so
// that every process that creates it under the name gets the same event.
#include <memory>

#include "platform/posix/event_state.h"
#include "platform/posix/handles.h"
#include "platform/posix/shared_event_memory.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

// Implements the Windows event calls on top of EventState, which does the signalling and waiting.
// CreateEventW picks a process-local or a shared-memory object, both seen through EventObject, and
// wraps it in a handle. SetEvent and ResetEvent turn that handle back into the object and act on
// whatever state() returns, so neither they nor Wait need to know where the state lies.
class EventObject : public KernelObject {
 public:
  EventObject() : KernelObject(ObjectKind::kEvent) {}
  virtual EventState* state() = 0;
  DWORD Wait(DWORD milliseconds) override { return WaitEventState(state(), milliseconds); }
};

class LocalEvent : public EventObject {
 public:
  static std::unique_ptr<LocalEvent> Create(bool manual_reset, bool initial_state) {
    auto event = std::make_unique<LocalEvent>();
    if (!InitializeEventState(&event->state_, manual_reset, initial_state, false)) return nullptr;
    event->initialised_ = true;
    return event;
  }
  ~LocalEvent() override {
    // After a failed InitializeEventState the mutex and condition variable do not exist or are
    // already destroyed, so destroying them here would be undefined behaviour.
    if (initialised_) DestroyEventState(&state_);
  }
  EventState* state() override { return &state_; }

 private:
  EventState state_;
  bool initialised_ = false;
};

class NamedEvent : public EventObject {
 public:
  explicit NamedEvent(std::unique_ptr<SharedEventMemory> memory) : memory_(std::move(memory)) {}
  EventState* state() override { return memory_->state(); }

 private:
  const std::unique_ptr<SharedEventMemory> memory_;
};

HANDLE CreateEventHandle(bool manual_reset, bool initial_state, LPCWSTR name) {
  std::unique_ptr<EventObject> event;
  // Stays true for an unnamed event, which is new each time; only the named path can change it.
  bool created = true;
  if (name == nullptr || name[0] == 0) {
    event = LocalEvent::Create(manual_reset, initial_state);
  } else {
    auto memory = SharedEventMemory::Open(name, manual_reset, initial_state, &created);
    if (memory) event = std::make_unique<NamedEvent>(std::move(memory));
  }
  if (!event) return nullptr;
  HANDLE const handle = OpenHandle(std::move(event));
  // Set last, so that nothing done on the way overwrites it: a caller tells a new event from an
  // existing one only by this code, as both return a handle.
  if (handle != nullptr) SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
  return handle;
}

}  // namespace
}  // namespace edr_platform

extern "C" {

// Security attributes are not used: a named event is open to processes of the same user.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state,
                           LPCWSTR name) {
  return edr_platform::GuardExport<HANDLE>(nullptr, [&] {
    return edr_platform::CreateEventHandle(manual_reset != FALSE, initial_state != FALSE, name);
  });
}

BOOL WINAPI SetEvent(HANDLE event) {
  using edr_platform::ObjectKind;
  const edr_platform::ObjectReference object(event, ObjectKind::kEvent);
  if (!object) return FALSE;
  // The cast relies on the kind check above: EventObject's constructor is what sets kEvent.
  edr_platform::SetEventState(object.as<edr_platform::EventObject>()->state());
  return TRUE;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  using edr_platform::ObjectKind;
  const edr_platform::ObjectReference object(event, ObjectKind::kEvent);
  if (!object) return FALSE;
  // Waiters that an earlier SetEvent already released still return, since the reset leaves
  // generation and pending_releases alone.
  edr_platform::ResetEventState(object.as<edr_platform::EventObject>()->state());
  return TRUE;
}

}  // extern "C"
