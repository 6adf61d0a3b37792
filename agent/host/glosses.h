// What edrhost adds, in its readable output only, to help a person read what the plug-in
// says: English for its fixed Chinese lines, names for its log levels, the meaning of an
// update type and of a hit report's result. The plug-in's own texts are never changed.
#ifndef EDR_AGENT_HOST_GLOSSES_H_
#define EDR_AGENT_HOST_GLOSSES_H_

#include <cstdint>
#include <string>

// The two levels of the plug-in's log: the name and the value of each.
struct LogLevelName {
  const char* name;
  uint32_t level;
};
constexpr LogLevelName kLogLevelNames[] = {{"progress", 0x20000}, {"failure", 0x80000}};

// A line at the failure level or above tells of something the plug-in could not do.
constexpr bool IsFailureLevel(uint32_t level) { return level >= 0x80000; }

// "progress", "failure", or empty for a level without a name.
std::string LogLevelNameOf(uint32_t level);
// A level given by name or as a number (decimal or 0x hexadecimal). False when it is neither.
bool ParseLogLevel(const std::string& text, uint32_t* level);

// An English reading of a line the plug-in logged (its text with the "EDRWhitelist:" prefix),
// or empty when the line is English already or not one of its fixed texts. For "Load XML
// failure!" it tells whether the local policy file is simply not there yet (as on a first
// delivery), or the policy names no plcId, or the file is there but unreadable; it never calls
// a failure expected: whether the run failed is told by its failure lines and the exit status.
std::string GlossOfLogLine(const std::string& text);

// Whether `text` (with the "EDRWhitelist:" prefix) is one of the plug-in's per-list change
// lines; if so, which list (0-3 white, 4-7 black, by list kind) and whether it changed.
bool ListChangeOfLogLine(const std::string& text, int* list_index, bool* changed);

// The meaning of the WhiteListUpdateType in a list-update message, or empty.
std::string GlossOfUpdateMessage(const std::string& message);

// The meaning of a hit step's result (SendBlackAndWhiteLog's, 1 for success).
std::string GlossOfHitResult(int result);

#endif  // EDR_AGENT_HOST_GLOSSES_H_
