/*
 * Turns the host's log calls into a list of lines that tests can query. The bus function gets no
 * object pointer, so the current capture and its lines are file-level state under one lock. A log
 * call is formatted first, then stored if a capture is current. The queries work on the copy that
 * Lines() returns, so none of them holds the lock while it searches.
 */
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>

#include "interfaces/host_interfaces.h"
#include "plugin/base/process_values.h"

namespace edr_test {

namespace {

const WideString kPluginPrefix = WIDE("EDRWhitelist:");

// The capture of the moment and its lines, behind one lock: a line may come from any thread,
// also while a capture ends.
std::mutex g_mutex;
// Serves as an identity only: it is compared with null or `this` and never dereferenced.
const LogCapture* g_current = nullptr;
std::vector<LogLine> g_lines;

// The process's main-bus call: wants every line and hands it to the capture of the moment.
int CaptureBusCall(int code, ...) {
  if (code == kBusLogLevelQuery) return 1;
  if (code != kBusLogLine) return 0;
  va_list arguments;
  va_start(arguments, code);
  // Values that are not needed must still be read, in order and with their types, since each
  // va_arg moves on to the next argument.
  va_arg(arguments, int);  // module id
  const uint32_t level = static_cast<uint32_t>(va_arg(arguments, int));
  va_arg(arguments, const char*);  // source file
  va_arg(arguments, int);          // source line
  const WCHAR* format = va_arg(arguments, const WCHAR*);
  va_list* format_arguments = va_arg(arguments, va_list*);
  va_list copy;
  // Formatting uses up a va_list, so it gets a copy and the caller's own list stays usable.
  va_copy(copy, *format_arguments);
  WideString text = FormatWideV(format, copy);
  va_end(copy);
  va_end(arguments);
  const std::lock_guard<std::mutex> lock(g_mutex);
  if (g_current != nullptr) g_lines.push_back(LogLine{level, std::move(text)});
  return 0;
}

}  // namespace

std::vector<WideString> PluginMessagesOf(const std::vector<WideString>& lines) {
  std::vector<WideString> messages;
  for (const WideString& line : lines) {
    // A line shorter than the prefix compares unequal; one that is just the prefix yields an empty
    // message.
    if (line.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0) {
      messages.push_back(line.substr(kPluginPrefix.size()));
    }
  }
  return messages;
}

LogCapture::LogCapture() {
  SetMainBusCallValue(&CaptureBusCall);
  const std::lock_guard<std::mutex> lock(g_mutex);
  // The failure does not stop the constructor: the new capture takes over and the earlier lines
  // are cleared.
  if (g_current != nullptr) ADD_FAILURE() << "a log capture is already recording";
  g_current = this;
  g_lines.clear();
}

LogCapture::~LogCapture() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  // A capture that was replaced by a later one must not end that one's recording or clear its
  // lines.
  if (g_current != this) return;
  g_current = nullptr;
  g_lines.clear();
}

std::vector<LogLine> LogCapture::Lines() const {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

std::vector<WideString> LogCapture::Texts() const {
  std::vector<WideString> texts;
  for (const LogLine& line : Lines()) texts.push_back(line.text);
  return texts;
}

std::vector<WideString> LogCapture::Messages() const { return PluginMessagesOf(Texts()); }

size_t LogCapture::Count(uint32_t level, const WideString& message) const {
  const WideString wanted = kPluginPrefix + message;
  size_t count = 0;
  // Each comparison adds 0 or 1; the text must match in full, prefix included.
  for (const LogLine& line : Lines()) count += line.level == level && line.text == wanted;
  return count;
}

size_t LogCapture::CountAnyLevel(const WideString& message) const {
  const WideString wanted = kPluginPrefix + message;
  size_t count = 0;
  for (const LogLine& line : Lines()) count += line.text == wanted;
  return count;
}

size_t LogCapture::Count(uint32_t level) const {
  size_t count = 0;
  for (const LogLine& line : Lines()) count += line.level == level;
  return count;
}

bool LogCapture::HasWith(uint32_t level, const std::vector<WideString>& parts) const {
  for (const LogLine& line : Lines()) {
    if (line.level != level) continue;
    bool all = true;
    for (const WideString& part : parts) all = all && line.text.find(part) != WideString::npos;
    if (all) return true;
  }
  return false;
}

void LogCapture::Clear() {
  const std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

}  // namespace edr_test
