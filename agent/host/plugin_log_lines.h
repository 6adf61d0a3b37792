// Reading the plug-in's log lines by their texts (interfaces/plugin_log_texts.h): the message
// after the plug-in's prefix, and the values of a line logged from a format.
#ifndef EDR_AGENT_HOST_PLUGIN_LOG_LINES_H_
#define EDR_AGENT_HOST_PLUGIN_LOG_LINES_H_

#include <string>
#include <vector>

#include "interfaces/plugin_log_texts.h"

// The message of a line that starts with the plug-in's prefix; false for any other line.
bool PluginMessageOf(const std::string& line, std::string* message);

// Whether `message` is `text` (exactly).
bool IsLogText(const std::string& message, const PluginLogText& text);

// Whether `message` was logged from `format`: its fixed pieces in order, with a value in the
// place of each conversion (%s, %u). The values in order when so; a value runs up to the
// next piece's first place after it, so only the last one may hold that piece's text.
bool MatchLogFormat(const std::string& message, const PluginLogText& format,
                    std::vector<std::string>* values);

#endif  // EDR_AGENT_HOST_PLUGIN_LOG_LINES_H_
