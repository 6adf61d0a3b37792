// The plug-in's diagnostic log: the debugger output and the host's log.
#ifndef EDR_PLUGIN_BASE_PLUGIN_LOG_H_
#define EDR_PLUGIN_BASE_PLUGIN_LOG_H_

#include <cstdint>
#include <vector>

#include "text/wide_string.h"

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

// PluginLog lines held back. While a DeferredLines is open on a thread (Open), the lines that
// thread logs are kept here in their order instead of being written; Replay writes them later,
// on whatever thread calls it. Work done beside other work so logs in the order that doing it
// afterwards would give.
class DeferredLines {
 public:
  DeferredLines() = default;
  DeferredLines(const DeferredLines&) = delete;
  DeferredLines& operator=(const DeferredLines&) = delete;

  // Keeps this thread's lines until Close, which the same thread calls.
  void Open();
  void Close();
  // Open while it lives.
  class Hold {
   public:
    explicit Hold(DeferredLines* lines) : lines_(lines) { lines_->Open(); }
    ~Hold() { lines_->Close(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    DeferredLines* const lines_;
  };
  // PluginLog of each kept line, in order; then none is kept.
  void Replay();
  void Drop() { lines_.clear(); }

  // Keeps a line when the calling thread has a capture open; false when it has none.
  static bool Keep(const WCHAR* message, uint32_t level);

 private:
  struct Line {
    WideString message;
    uint32_t level;
  };
  std::vector<Line> lines_;
  DeferredLines* outer_ = nullptr;
};

// One line to the host's log through the main-bus call: asks first whether the host wants
// lines of this module and level. Nothing happens without a main-bus call.
void HostLog(uint32_t module_id, uint32_t level, const char* source_file, int line,
             const WCHAR* format, ...);

#endif  // EDR_PLUGIN_BASE_PLUGIN_LOG_H_
