// The line of a block that catches whatever its work throws: out of memory in the words of the
// caller, anything else as what it is, so that no other failure is taken for a lack of memory.
#ifndef EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_
#define EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_

#include "plugin/base/status.h"
#include "text/wide_string.h"

// For a catch block only: tells the exception being handled by throwing it again. Logs at
// kLogFailure `outOfMemoryMessage` for std::bad_alloc, and for anything else "<task> stopped
// by an unexpected failure: <what>!", where <what> is a std::exception's own text or, for
// anything that is not one, "an exception of unknown kind". A failure of the log line itself
// is thrown on.
void LogCaughtFailure(const WCHAR* outOfMemoryMessage, const WCHAR* task);

// For a catch block only, where the failure goes on as a status: std::bad_alloc is
// Status::OutOfMemory(), with no line (whoever reports the status words it); anything else is
// logged as LogCaughtFailure logs it and is kUnexpected with <what> as its reason. Never
// throws: a line that cannot be had is let go (the status then has no reason when it was the
// reason's memory that ran out), since nothing would be left to tell its failure with.
Status CaughtFailureStatus(const WCHAR* task) noexcept;

#endif  // EDR_PLUGIN_BASE_CAUGHT_FAILURE_H_
