// What a named event's shared memory object holds, and the record of which processes hold
// handles to it. Windows closes a process's handles when it ends; here a process that ends
// without closing is found out by the next process that opens or closes the event.
#ifndef EDR_PLATFORM_POSIX_SHARED_EVENT_LAYOUT_H_
#define EDR_PLATFORM_POSIX_SHARED_EVENT_LAYOUT_H_

#include <sys/types.h>

#include <cstdint>

#include "platform/posix/event_state.h"

namespace edr_platform {

struct SharedEventHolder {
  int32_t process;  // 0: a free entry
  uint32_t handles;
};

// Processes that can hold the same named event at once.
constexpr size_t kMaxSharedEventHolders = 64;

struct SharedEventLayout {
  EventState event;
  // Everything below except `ready` is read and written under the event's mutex.
  SharedEventHolder holders[kMaxSharedEventHolders];
  // Set by the process that removed the name: a process that mapped the object just before
  // must not use it.
  uint32_t removed;
  // Set by the creator once the rest is initialised; read with acquire before anything else.
  uint32_t ready;
};

// Counts one more handle of `process`; false when the table is full.
bool AddHolderHandle(SharedEventLayout* layout, pid_t process);
// Counts one handle of `process` less; a handle that a forked child inherited counts for
// its parent only, so the child's close changes nothing.
void RemoveHolderHandle(SharedEventLayout* layout, pid_t process);
// Forgets processes that have ended; true when some process still holds a handle.
bool PruneEndedHolders(SharedEventLayout* layout);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_SHARED_EVENT_LAYOUT_H_
