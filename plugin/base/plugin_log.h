// The plug-in's diagnostic log: the debugger output and the host's log.
#ifndef EDR_PLUGIN_BASE_PLUGIN_LOG_H_
#define EDR_PLUGIN_BASE_PLUGIN_LOG_H_

#include <cstdint>

#include "common/wide_string.h"

constexpr uint32_t kLogProgress = 0x20000;  // progress and success
constexpr uint32_t kLogFailure = 0x80000;   // failures
constexpr uint32_t kWhitelistModuleId = 0x100401;

// "EDRWhitelist:" + message to the debugger output and, when the host wants lines of this
// module and level, to the host.
void PluginLog(const WideString& message, uint32_t level);
void PluginLog(const WCHAR* message, uint32_t level);
// The debugger line of PluginLog only, for when the host must not be called.
void DebugOutputLog(const WCHAR* message);
// PluginLog of a formatted message (FormatWide's conversions).
void PluginLogFormat(uint32_t level, const WCHAR* format, ...);

// One line to the host's log through the main-bus call: asks first whether the host wants
// lines of this module and level. Nothing happens without a main-bus call.
void HostLog(uint32_t module_id, uint32_t level, const char* source_file, int line,
             const WCHAR* format, ...);

#endif  // EDR_PLUGIN_BASE_PLUGIN_LOG_H_
