// The plug-in's log lines as the host's log receives them, for tests that link the plug-in's
// code directly. The capture is the process's main-bus call, which wants every line.
#ifndef EDR_TESTS_SUPPORT_LOG_CAPTURE_H_
#define EDR_TESTS_SUPPORT_LOG_CAPTURE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/wide_string.h"

namespace edr_test {

struct LogLine {
  uint32_t level;
  WideString text;  // as logged: "EDRWhitelist:" and the message
};

// The lines that start with "EDRWhitelist:", with that prefix cut off; the others left out.
std::vector<WideString> PluginMessagesOf(const std::vector<WideString>& lines);

// Records every line logged while it lives. The main-bus call, once handed over, cannot be
// taken back: it stays installed and hands each line to the capture of the moment, so only
// one capture may live at a time; lines logged while there is none are dropped.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> Lines() const;
  // The texts of every line, in order.
  std::vector<WideString> Texts() const;
  // The texts of the plug-in's lines without the "EDRWhitelist:" prefix, in order.
  std::vector<WideString> Messages() const;

  // Lines of that level that are "EDRWhitelist:" followed by exactly `message`.
  size_t Count(uint32_t level, const WideString& message) const;
  bool Has(uint32_t level, const WideString& message) const { return Count(level, message) > 0; }
  // The same, whatever the level.
  size_t CountAnyLevel(const WideString& message) const;
  // Lines of that level.
  size_t Count(uint32_t level) const;
  // True when a line of that level contains every one of `parts`.
  bool HasWith(uint32_t level, const std::vector<WideString>& parts) const;

  void Clear();
};

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_LOG_CAPTURE_H_
