/*
 * Captures log lines in file-wide state, because the bus callback is a plain variadic function
 * that receives no object. Constructing a recorder installs the callback and starts an empty
 * capture. The queries search a copy of the lines, and destruction ends the capture and discards
 * them.
 */
#include "tests/localfile/host_log_recorder.h"

#include <cstdarg>
#include <mutex>

#include "plugin/shell/host_interfaces.h"
#include "plugin/shell/plugin_log.h"
#include "plugin/shell/process_values.h"

namespace {

// Guards both g_recording and g_lines.
std::mutex g_mutex;
bool g_recording = false;
std::vector<LoggedLine> g_lines;

int RecordingBusCall(int code, ...) {
  if (code == kBusLogLevelQuery) return 1;
  if (code != kBusLogLine) return 0;
  va_list arguments;
  va_start(arguments, code);
  // Unused arguments are still fetched, since each va_arg only steps to the next one.
  va_arg(arguments, int);  // module id
  const uint32_t level = static_cast<uint32_t>(va_arg(arguments, int));
  va_arg(arguments, const char*);  // source file
  va_arg(arguments, int);          // line
  const WCHAR* format = va_arg(arguments, const WCHAR*);
  va_list* format_arguments = va_arg(arguments, va_list*);
  va_list copy;
  // Formatting uses up a va_list, so it works on a copy and leaves the caller's list intact.
  va_copy(copy, *format_arguments);
  WideString text = FormatWideV(format, copy);
  va_end(copy);
  va_end(arguments);

  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_recording) g_lines.push_back(LoggedLine{level, std::move(text)});
  return 0;
}

}  // namespace

HostLogRecorder::HostLogRecorder() {
  SetMainBusCallValue(&RecordingBusCall);
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
  g_recording = true;
}

HostLogRecorder::~HostLogRecorder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The callback stays installed; this flag makes it drop later lines.
  g_recording = false;
  g_lines.clear();
}

std::vector<LoggedLine> HostLogRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

bool HostLogRecorder::Has(uint32_t level, const WideString& message) const {
  const WideString expected = WIDE("EDRWhitelist:") + message;
  for (const LoggedLine& line : Lines()) {
    if (line.level == level && line.text == expected) return true;
  }
  return false;
}

bool HostLogRecorder::HasWith(uint32_t level, const std::vector<WideString>& parts) const {
  for (const LoggedLine& line : Lines()) {
    if (line.level != level) continue;
    // With no parts this stays true, so any line of the level matches.
    bool all = true;
    for (const WideString& part : parts) all = all && line.text.find(part) != WideString::npos;
    if (all) return true;
  }
  return false;
}

size_t HostLogRecorder::Count(uint32_t level) const {
  size_t count = 0;
  for (const LoggedLine& line : Lines()) count += line.level == level ? 1 : 0;
  return count;
}
