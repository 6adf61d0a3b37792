/*
 * Writes each thing the host reports either as a readable line or as a JSON object, depending on
 * the mode. The public methods prepare both forms and hand them to Emit, which picks one and
 * writes it under the mutex, so lines from several threads do not mix. Readable lines carry the
 * glosses and lose final newlines, while JSON keeps the texts as they came. Errors go to standard
 * error in both modes, apart from the events.
 */
#include "agent/host/host_output.h"

#include <json/json.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "agent/host/glosses.h"

namespace {

std::string Hex(uint32_t value) {
  // Room enough: "0x", 8 digits and the closing zero take 11 bytes.
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

std::string WithoutFinalNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// edrhost's own reading of a line, under the line's text: "means" and the English.
std::string MeansLine(const std::string& gloss) {
  // The leading newline puts the gloss on a second line of the same Emit call, so no other event
  // can come between them.
  return gloss.empty() ? std::string() : "\n   means   " + gloss;
}

// The level as the value and, for the plug-in's two levels, its name: "0x20000 progress".
std::string LevelColumn(uint32_t level) {
  std::string column = Hex(level);
  const std::string name = LogLevelNameOf(level);
  if (!name.empty()) column += " " + name;
  // 16 is the length of "0x20000 progress", so the texts after both named levels line up. max
  // keeps a longer column from being cut.
  column.resize(std::max<size_t>(column.size(), 16), ' ');
  return column;
}

}  // namespace

// The numbers have a map of their own so that JSON shows them as numbers, not as quoted strings.
void HostOutput::Emit(const std::string& text_line,
                      const std::map<std::string, std::string>& json_fields,
                      const std::map<std::string, int64_t>& json_numbers) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!json_) {
    // Flushed on each event, so a reader at the other end of a pipe sees it at once and nothing
    // waits in the buffer if the process dies.
    std::cout << text_line << '\n' << std::flush;
    return;
  }
  Json::Value object(Json::objectValue);
  for (const auto& field : json_fields) object[field.first] = field.second;
  for (const auto& field : json_numbers)
    object[field.first] = static_cast<Json::Int64>(field.second);
  Json::StreamWriterBuilder builder;
  // No indentation keeps an object on one line, and newlines within texts are escaped. ReadEvents
  // in dry_run.cpp depends on this, since it parses line by line.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  std::cout << Json::writeString(builder, object) << '\n' << std::flush;
}

void HostOutput::Step(const std::string& step) {
  Emit("== " + step, {{"event", "step"}, {"step", step}}, {});
}

void HostOutput::Result(const std::string& step, int result, const std::string& gloss) {
  Emit("=> " + step + ": " + std::to_string(result) + (gloss.empty() ? "" : "  (" + gloss + ")"),
       {{"event", "result"}, {"step", step}}, {{"result", result}});
}

void HostOutput::Log(uint32_t module, uint32_t level, const std::string& text) {
  const std::string shown = WithoutFinalNewline(text);
  // The gloss is looked up with the trimmed text, because the fixed texts are compared whole and a
  // final newline would spoil the match.
  Emit("   log     " + LevelColumn(level) + "  " + shown + MeansLine(GlossOfLogLine(shown)),
       {{"event", "log"}, {"text", text}}, {{"module", module}, {"level", level}});
}

void HostOutput::Debug(const std::string& text) {
  Emit("   debug   " + text, {{"event", "debug"}, {"text", text}}, {});
}

void HostOutput::Notification(int event, int max_code, int min_code, const std::string& message) {
  const std::string shown = WithoutFinalNewline(message);
  const std::string gloss = GlossOfUpdateMessage(shown);
  // The code is shown as unsigned hexadecimal in the readable line but stays a signed number in
  // JSON.
  Emit("   notify  " + Hex(static_cast<uint32_t>(event)) + "  " + shown +
           (gloss.empty() ? "" : "  (" + gloss + ")"),
       {{"event", "notify"}, {"message", message}},
       {{"code", event}, {"maxCode", max_code}, {"minCode", min_code}});
}

void HostOutput::Hit(bool had_param, uint32_t fun_code, uint16_t fun_index,
                     const std::string& plcId, const std::string& title,
                     const std::string& content) {
  if (!had_param) {
    // param is 0 here and 1 below, so a JSON reader can tell a missing parameter from one with
    // empty texts.
    Emit("   hit     (no parameter: the base library could not make one)", {{"event", "hit"}},
         {{"param", 0}});
    return;
  }
  Emit("   hit     code " + Hex(fun_code) + " index " + std::to_string(fun_index) +
           " plcId=" + plcId + " alarmTitle=\"" + title + "\" alarmContent=\"" + content + "\"",
       {{"event", "hit"}, {"plcId", plcId}, {"alarmTitle", title}, {"alarmContent", content}},
       {{"param", 1}, {"funCode", fun_code}, {"funIndex", fun_index}});
}

void HostOutput::Record(const std::string& kind,
                        const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string line = "   " + kind;
  // Pads to 11 columns but leaves at least one blank: "plcId" with its indent takes 8 and is
  // filled to 11, "left-out" takes 11 and grows to 12.
  line.resize(std::max<size_t>(line.size() + 1, 11), ' ');
  // The kind goes in first as "event", so a field of that name would replace it. The map sorts by
  // key; only the readable line keeps the caller's order.
  std::map<std::string, std::string> json_fields{{"event", kind}};
  bool first = true;
  for (const auto& field : fields) {
    line += (first ? "" : "  ") + field.first + "=" + field.second;
    first = false;
    json_fields[field.first] = field.second;
  }
  Emit(line, json_fields, {});
}

void HostOutput::Error(const std::string& message) {
  // The same mutex as Emit, so an error is not written in the middle of an event.
  std::lock_guard<std::mutex> lock(mutex_);
  std::cerr << "edrhost: " << message << '\n';
}
