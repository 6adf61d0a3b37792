// Records the plug-in's log lines with their levels, as the host's log receives them: the
// recorder is the process's main-bus call, which says yes to every level.
#ifndef EDR_TESTS_LOCALFILE_HOST_LOG_RECORDER_H_
#define EDR_TESTS_LOCALFILE_HOST_LOG_RECORDER_H_

#include <cstdint>
#include <vector>

#include "plugin/common/wide_string.h"

struct LoggedLine {
  uint32_t level;
  WideString text;  // as logged: "EDRWhitelist:" and the message
};

// Lines logged while an instance lives. One instance at a time.
class HostLogRecorder {
 public:
  HostLogRecorder();
  ~HostLogRecorder();
  HostLogRecorder(const HostLogRecorder&) = delete;
  HostLogRecorder& operator=(const HostLogRecorder&) = delete;

  std::vector<LoggedLine> Lines() const;
  // True when a line of that level is "EDRWhitelist:" followed by exactly `message`.
  bool Has(uint32_t level, const WideString& message) const;
  // True when a line of that level contains every one of `parts`.
  bool HasWith(uint32_t level, const std::vector<WideString>& parts) const;
  // Lines of that level.
  size_t Count(uint32_t level) const;
};

#endif  // EDR_TESTS_LOCALFILE_HOST_LOG_RECORDER_H_
