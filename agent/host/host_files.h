// The files edrhost reads around the plug-in: the folder of its own executable and whole
// files.
#ifndef EDR_AGENT_HOST_HOST_FILES_H_
#define EDR_AGENT_HOST_HOST_FILES_H_

#include <string>

// Where the plug-in finds the store: the folder of the executable, read as the plug-in reads
// it ("." when it cannot be had).
std::string ExecutableFolder();

// The file name of the executable, without its folder.
std::string ExecutableName();

// Reads into one string of the file's size: a policy of some hundred megabytes is held once.
// `reason`, when given, gets why the file cannot be read, in the system's words.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* reason = nullptr);

#endif  // EDR_AGENT_HOST_HOST_FILES_H_
