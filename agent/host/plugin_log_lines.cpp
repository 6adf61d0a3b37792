#include "agent/host/plugin_log_lines.h"

#include <cstring>
#include <utility>

bool PluginMessageOf(const std::string& line, std::string* message) {
  const char* const prefix = kPluginLogPrefix.utf8;
  if (line.compare(0, std::strlen(prefix), prefix) != 0) return false;
  *message = line.substr(std::strlen(prefix));
  return true;
}

bool IsLogText(const std::string& message, const PluginLogText& text) {
  return message == text.utf8;
}

bool MatchLogFormat(const std::string& message, const PluginLogText& format,
                    std::vector<std::string>* values) {
  // The fixed pieces between the conversions.
  std::vector<std::string> pieces(1);
  for (const char* at = format.utf8; *at != 0; ++at) {
    if (at[0] == '%' && (at[1] == 's' || at[1] == 'u')) {
      pieces.emplace_back();
      ++at;
    } else {
      pieces.back().push_back(*at);
    }
  }
  if (message.compare(0, pieces[0].size(), pieces[0]) != 0) return false;
  std::vector<std::string> found;
  size_t from = pieces[0].size();
  for (size_t i = 1; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    size_t to = std::string::npos;
    if (!last) {
      to = message.find(pieces[i], from);
    } else if (message.size() >= from + pieces[i].size() &&
               message.compare(message.size() - pieces[i].size(), pieces[i].size(), pieces[i]) ==
                   0) {
      to = message.size() - pieces[i].size();
    }
    if (to == std::string::npos) return false;
    found.push_back(message.substr(from, to - from));
    from = to + pieces[i].size();
  }
  if (from != message.size()) return false;
  *values = std::move(found);
  return true;
}
