// What the summary tells of a local policy file: its rules per list and its digest. The host
// reads the same files after every step, so each is hashed again only when its bytes changed.
#ifndef EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_
#define EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_

#include <string>
#include <utility>
#include <vector>

struct LocalFileRules {
  // Per list element below the root, in order: "white<WhiteListType>" or
  // "black<BlackListType>" ("black?" without either) and how many rules it holds.
  std::vector<std::pair<std::string, std::string>> lists;
  bool too_deep = false;             // refused for its nesting: no rules counted
  bool too_many_attributes = false;  // refused for an element's attributes: no rules counted
};

// The rules of a local policy file's bytes (read up to the first zero byte), as a TinyXML
// document of them holds them, as far as it could be read.
LocalFileRules CountLocalFileRules(const std::string& bytes);

// One local policy file as the summary tells it. The host reads its local files before and
// after every step, a policy's file of megabytes each time: each read goes into a buffer kept
// for the next one, and the digest and the rules are worked out again only when the bytes
// differ from those of the last read.
class KnownLocalFile {
 public:
  // The file as it is now, read whole; false when it cannot be read.
  bool Read();
  // Of the bytes of the last successful Read.
  const std::string& Bytes() const { return bytes_; }
  // The SHA-256 as 64 lower-case hexadecimal digits.
  const std::string& Digest();
  const LocalFileRules& Rules();
  // Works out both for the bytes of the last successful Read, the rules on a thread of their
  // own beside the digest: a changed file of megabytes is both hashed and counted by the next
  // summary, and each takes milliseconds.
  void WorkOut();

 private:
  friend KnownLocalFile& KnownLocalFileAt(const std::string& path);
  explicit KnownLocalFile(std::string path) : path_(std::move(path)) {}

  const std::string path_;
  bool has_bytes_ = false;  // a Read has succeeded
  std::string bytes_;
  std::string scratch_;  // the read before it is compared
  std::string digest_;   // empty: not yet worked out for these bytes
  bool has_rules_ = false;
  LocalFileRules rules_;
};

// The one KnownLocalFile of `path` in this process.
KnownLocalFile& KnownLocalFileAt(const std::string& path);

#endif  // EDR_AGENT_HOST_LOCAL_FILE_SUMMARY_H_
