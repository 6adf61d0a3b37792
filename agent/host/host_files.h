// The files edrhost reads around the plug-in: the folder of its own executable, whole files,
// and the rules of a local policy file.
#ifndef EDR_AGENT_HOST_HOST_FILES_H_
#define EDR_AGENT_HOST_HOST_FILES_H_

#include <string>
#include <utility>
#include <vector>

// Where the plug-in finds the store: the folder of the executable, read as the plug-in reads
// it ("." when it cannot be had).
std::string ExecutableFolder();

// The file name of the executable, without its folder.
std::string ExecutableName();

// Reads into one string of the file's size: a policy of some hundred megabytes is held once.
// `reason`, when given, gets why the file cannot be read, in the system's words.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* reason = nullptr);

// The rules per list of a local policy file's text: "white0".."white3", "black0".."black3"
// (by list kind) and the count of its rules, in the file's order.
struct LocalFileRules {
  std::vector<std::pair<std::string, std::string>> counts;
  bool too_deep = false;  // the text nests deeper than the parser goes: not counted
};
LocalFileRules CountLocalFileRules(const std::string& bytes);

#endif  // EDR_AGENT_HOST_HOST_FILES_H_
