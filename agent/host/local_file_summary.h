// What the summary tells of a local policy file: its rules per list and its digest. The host
// reads the same files after every step, so each is hashed again only when its bytes changed.
#ifndef EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_
#define EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_

#include <string>
#include <utility>
#include <vector>

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits. The bytes last given for
// `path` and their digest are kept, so that the same bytes are not hashed twice.
std::string LocalFileDigest(const std::string& path, const std::string& bytes);

struct LocalFileRules {
  // Per list element below the root, in order: "white<WhiteListType>" or
  // "black<BlackListType>" ("black?" without either) and how many rules it holds.
  std::vector<std::pair<std::string, std::string>> lists;
  bool too_deep = false;  // refused for its nesting: no rules counted
};

// The rules of a local policy file's bytes (read up to the first zero byte), as a TinyXML
// document of them holds them, as far as it could be read.
LocalFileRules CountLocalFileRules(const std::string& bytes);

#endif  // EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_
