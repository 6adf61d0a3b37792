// The shared memory object behind a named event: one per name, reachable by every process
// of the machine (of the same user) while one of them holds a handle to the event.
#ifndef EDR_PLATFORM_POSIX_SHARED_EVENT_MEMORY_H_
#define EDR_PLATFORM_POSIX_SHARED_EVENT_MEMORY_H_

#include <memory>
#include <string>

#include "platform/posix/event_state.h"

namespace edr_platform {

struct SharedEventLayout;

// One process's mapping of a named event; each counts as one open handle of the event, and
// the last one to go, in whichever process, removes the name.
class SharedEventMemory {
 public:
  // Opens the event of `name` or creates it with the given settings; `*created` tells which.
  // Null, with the last error set, when neither is possible.
  static std::unique_ptr<SharedEventMemory> Open(const WCHAR* name, bool manual_reset,
                                                 bool initial_state, bool* created);
  ~SharedEventMemory();
  SharedEventMemory(const SharedEventMemory&) = delete;
  SharedEventMemory& operator=(const SharedEventMemory&) = delete;

  EventState* state();

 private:
  explicit SharedEventMemory(std::string object_name);

  const std::string object_name_;
  SharedEventLayout* layout_ = nullptr;
};

// The shared memory object name for an event name: reversible, so that two event names
// never meet in one object, and short enough for the system.
std::string SharedEventObjectName(const std::string& utf8_name);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_SHARED_EVENT_MEMORY_H_
