// What edrhost prints: one line per event, as text or as one JSON object per line.
#ifndef EDR_AGENT_HOST_HOST_OUTPUT_H_
#define EDR_AGENT_HOST_HOST_OUTPUT_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class HostOutput {
 public:
  HostOutput(bool json, uint32_t min_level) : json_(json), min_level_(min_level) {}

  bool WantsLevel(uint32_t level) const { return level >= min_level_; }
  bool json() const { return json_; }
  // The step about to run, and its result; the text form adds `gloss` in parentheses.
  void Step(const std::string& step);
  void Result(const std::string& step, int result, const std::string& gloss = std::string());
  // The text form names the level and follows a fixed Chinese line with a `means` line.
  void Log(uint32_t module, uint32_t level, const std::string& text);
  void Debug(const std::string& text);
  void Notification(int event, int max_code, int min_code, const std::string& message);
  void Hit(bool had_param, uint32_t fun_code, uint16_t fun_index, const std::string& plcId,
           const std::string& title, const std::string& content);
  // A titled list of name/value pairs (the summary's lines, a table's rows).
  void Record(const std::string& kind,
              const std::vector<std::pair<std::string, std::string>>& fields);
  void Error(const std::string& message);

 private:
  void Emit(const std::string& text_line, const std::map<std::string, std::string>& json_fields,
            const std::map<std::string, int64_t>& json_numbers);

  const bool json_;
  const uint32_t min_level_;
  // The plug-in's worker thread prints too.
  std::mutex mutex_;
};

#endif  // EDR_AGENT_HOST_HOST_OUTPUT_H_
