#include "plugin/base/caught_failure.h"

#include <exception>
#include <new>
#include <utility>

#include "plugin/base/plugin_log.h"
#include "text/text_convert.h"

namespace {

constexpr WCHAR kUnexpectedFailureFormat[] = WIDE("%s stopped by an unexpected failure: %s!");
constexpr WCHAR kUnknownKind[] = WIDE("an exception of unknown kind");

// Whether the exception being handled is std::bad_alloc; when it is not, *what := what it is,
// in words.
bool CaughtOutOfMemory(WideString* what) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::exception& failure) {
    Utf8ToWide(failure.what(), what);
  } catch (...) {
    *what = kUnknownKind;
  }
  return false;
}

}  // namespace

void LogCaughtFailure(const WCHAR* outOfMemoryMessage, const WCHAR* task) {
  WideString what;
  if (CaughtOutOfMemory(&what)) {
    PluginLog(outOfMemoryMessage, kLogFailure);
    return;
  }
  PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, what.c_str());
}

Status CaughtFailureStatus(const WCHAR* task) noexcept {
  Status failure = Status::Unexpected(WideString());
  try {
    WideString what;
    if (CaughtOutOfMemory(&what)) return Status::OutOfMemory();
    failure = Status::Unexpected(std::move(what));
    PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, failure.reason());
  } catch (...) {
    // The reason or its line could not be had (memory, the host's log): nothing is left to
    // tell that with.
  }
  return failure;
}
