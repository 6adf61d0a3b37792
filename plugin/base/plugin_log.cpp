#include "plugin/base/plugin_log.h"

#include <cstdarg>

#include "interfaces/plugin_log_texts.h"
#include "platform/platform_services.h"
#include "plugin/base/process_values.h"

namespace {
// The source file and line that the host's log shows for the plug-in's own lines.
constexpr char kLogSourceFile[] = "plugin\\base\\plugin_log.cpp";
constexpr int kLogSourceLine = 40;
}  // namespace

void HostLog(uint32_t module_id, uint32_t level, const char* source_file, int line,
             const WCHAR* format, ...) {
  // Read once, so the null test and both calls use the same pointer even if another thread stores
  // a new one.
  MainBusCall call = GetMainBusCall();
  if (call == nullptr) return;
  if (call(kBusLogLevelQuery, static_cast<int>(module_id), static_cast<int>(level)) == 0) return;
  va_list arguments;
  va_start(arguments, format);
  // The host gets the address of the argument list, so the list must stay open until this call
  // returns.
  call(kBusLogLine, static_cast<int>(module_id), static_cast<int>(level), source_file, line, format,
       &arguments);
  va_end(arguments);
}

namespace {
// The capture open on this thread, if any.
thread_local DeferredLines* t_capture = nullptr;

WideString PrefixedLine(const WCHAR* message) {
  WideString text = kPluginLogPrefix.wide;
  if (message != nullptr) text += message;
  return text;
}
}  // namespace

void DeferredLines::Open() {
  outer_ = t_capture;
  t_capture = this;
}

void DeferredLines::Close() { t_capture = outer_; }

bool DeferredLines::Keep(const WCHAR* message, uint32_t level) {
  if (t_capture == nullptr) return false;
  t_capture->lines_.push_back(Line{message != nullptr ? WideString(message) : WideString(), level});
  return true;
}

void DeferredLines::Replay() {
  std::vector<Line> lines;
  lines.swap(lines_);
  for (const Line& line : lines) PluginLog(line.message, line.level);
}

void PluginLog(const WCHAR* message, uint32_t level) {
  if (DeferredLines::Keep(message, level)) return;
  const WideString text = PrefixedLine(message);
  edr_platform::DebugOutput(text.c_str());
  HostLog(kWhitelistModuleId, level, kLogSourceFile, kLogSourceLine, WIDE("%s"), text.c_str());
}

void DebugOutputLog(const WCHAR* message) {
  edr_platform::DebugOutput(PrefixedLine(message).c_str());
}

void PluginLog(const WideString& message, uint32_t level) { PluginLog(message.c_str(), level); }

void PluginLogFormat(uint32_t level, const WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WideString message = FormatWideV(format, arguments);
  va_end(arguments);
  PluginLog(message, level);
}
