#include "plugin/base/caught_failure.h"

#include <exception>
#include <new>

#include "plugin/base/plugin_log.h"
#include "text/text_convert.h"

namespace {

constexpr WCHAR kUnexpectedFailureFormat[] = WIDE("%s stopped by an unexpected failure: %s!");
constexpr WCHAR kUnknownKind[] = WIDE("an exception of unknown kind");

// The exception being handled, other than std::bad_alloc, in words.
WideString WhatWasCaught() {
  try {
    throw;
  } catch (const std::exception& failure) {
    WideString what;
    Utf8ToWide(failure.what(), &what);
    return what;
  } catch (...) {
    return kUnknownKind;
  }
}

bool CaughtOutOfMemory() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void LogCaughtFailure(const WCHAR* outOfMemoryMessage, const WCHAR* task) {
  if (CaughtOutOfMemory()) {
    PluginLog(outOfMemoryMessage, kLogFailure);
    return;
  }
  PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, WhatWasCaught().c_str());
}

Status CaughtFailureStatus(const WCHAR* task) noexcept {
  if (CaughtOutOfMemory()) return Status::OutOfMemory();
  Status failure = Status::Unexpected(WideString());
  try {
    failure = Status::Unexpected(WhatWasCaught());
    PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, failure.reason());
  } catch (...) {
    // The line itself failed (its memory, or the host's log): nothing is left to tell it with.
  }
  return failure;
}
