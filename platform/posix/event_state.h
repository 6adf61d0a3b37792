// The state of an event and the waits on it, in plain memory so that it can lie in a shared
// memory object and serve several processes (a named event) as well as one (an unnamed
// event, the end of a thread).
#ifndef EDR_PLATFORM_POSIX_EVENT_STATE_H_
#define EDR_PLATFORM_POSIX_EVENT_STATE_H_

#include <pthread.h>

#include <cstdint>

#include "platform/win_api.h"

namespace edr_platform {

struct EventState {
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  uint32_t manual_reset;
  uint32_t signalled;
  // Manual reset: bumped by every SetEvent, so that a waiter present at a SetEvent is
  // released even if a ResetEvent follows before it wakes.
  uint32_t generation;
  // Auto reset: waiters present, and releases that SetEvent granted to them but that they
  // have not taken yet. A SetEvent with a waiter releases that waiter and leaves the event
  // unsignalled, as on Windows.
  uint32_t waiters;
  uint32_t pending_releases;
};

// Sets up the state in place; `process_shared` for a state in shared memory. False (with
// the last error set) when the system refuses.
bool InitializeEventState(EventState* state, bool manual_reset, bool initial_state,
                          bool process_shared);
// Only for a state that no other process can still reach.
void DestroyEventState(EventState* state);

// Holds the state's mutex. A process that died holding it leaves it to the next one, which
// takes over the state as the dead process left it.
class EventStateLock {
 public:
  explicit EventStateLock(EventState* state);
  ~EventStateLock();
  EventStateLock(const EventStateLock&) = delete;
  EventStateLock& operator=(const EventStateLock&) = delete;

 private:
  EventState* const state_;
};

void SetEventState(EventState* state);
void ResetEventState(EventState* state);
DWORD WaitEventState(EventState* state, DWORD milliseconds);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_EVENT_STATE_H_
