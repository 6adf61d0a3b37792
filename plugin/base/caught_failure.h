// The line of a block that catches whatever its work throws: out of memory in the words of the
// caller, anything else as what it is, so that no other failure is taken for a lack of memory.
#ifndef EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_
#define EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_

#include "text/wide_string.h"

// For a catch block only: tells the exception being handled by throwing it again. Logs at
// kLogFailure `outOfMemoryMessage` for std::bad_alloc, and for anything else "<task> stopped
// by an unexpected failure: <what>!", where <what> is a std::exception's own text or, for
// anything that is not one, "an exception of unknown kind". A failure of the log line itself
// is thrown on.
void LogCaughtFailure(const WCHAR* outOfMemoryMessage, const WCHAR* task);

#endif  // EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_
