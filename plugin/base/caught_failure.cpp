#include "plugin/base/caught_failure.h"

#include <exception>
#include <new>

#include "plugin/base/plugin_log.h"
#include "text/text_convert.h"

namespace {

constexpr WCHAR kUnexpectedFailureFormat[] = WIDE("%s stopped by an unexpected failure: %s!");
constexpr WCHAR kUnknownKind[] = WIDE("an exception of unknown kind");

}  // namespace

void LogCaughtFailure(const WCHAR* outOfMemoryMessage, const WCHAR* task) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PluginLog(outOfMemoryMessage, kLogFailure);
  } catch (const std::exception& failure) {
    WideString what;
    Utf8ToWide(failure.what(), &what);
    PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, what.c_str());
  } catch (...) {
    PluginLogFormat(kLogFailure, kUnexpectedFailureFormat, task, kUnknownKind);
  }
}
