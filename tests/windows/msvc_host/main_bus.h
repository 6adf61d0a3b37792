// The host's main-bus call. The plug-in calls it from the host's thread and from its policy
// worker: it answers the log-level query, takes log lines and list-update notifications, and
// counts what arrived, so that a case can wait for a run's end and check what was said.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_MAIN_BUS_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_MAIN_BUS_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

// The plug-in's lines that the cases look for, each known by a text it contains.
enum BusMarker : uint32_t {
  kOpenLine,       // the open code was handled
  kCloseLine,      // the close code was handled to its end
  kNoParamLine,    // HandleFunCode was given no parameter
  kStoredLine,     // a policy run wrote its rules to the store
  kUnchangedLine,  // a policy run found the policy unchanged
  kNotifiedLine,   // a list-update notification was accepted by the host
  kDetachLine,     // the library's detach
  kBusMarkerCount
};

// Of the form MainBusCall: __cdecl, variable arguments.
int HostMainBusCall(int code, ...);

uint32_t BusMarkerCount(BusMarker marker);
// Lines at the failure level, and the text of the latest.
uint32_t BusFailureLineCount();
void CopyLastFailureLine(WCHAR* buffer, uint32_t size);
// List-update notifications that carried the contract's event and codes and a message with an
// update type, and the update type digit of the latest ('3': both kinds of list changed).
uint32_t BusNotificationCount();
WCHAR LastUpdateType();

// From now on a log line of the library's detach is a failure, told on the standard output
// at once: the process is ending, and the host's objects may be gone.
void RefuseDetachLines();

// Waits, up to `timeout_ms`, until `marker` has been seen `count` times.
bool WaitForBusMarker(BusMarker marker, uint32_t count, uint32_t timeout_ms);

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_MAIN_BUS_H_
