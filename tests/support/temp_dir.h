// A temporary directory of a test's own, and the whole-file helpers the tests share.
#ifndef EDR_TESTS_SUPPORT_TEMP_DIR_H_
#define EDR_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

#include "platform/win_api.h"
#include "tests/support/test_platform.h"

namespace edr_test {

inline std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder + kPathSeparator + name;
}

// A fresh directory under the system's temporary directory, removed with everything in it at
// destruction. Its path is the real one (no symbolic link in it), as /proc and the platform
// layer report the files below it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return JoinPath(path_, name); }
  // The path of `name` in the directory as UTF-16, the form the platform layer takes.
  std::basic_string<WCHAR> Wide(const std::string& name) const;
  // The names of the directory's entries, sorted, separated by one blank.
  std::string Listing() const;

 private:
  std::string path_;
};

// The names of the entries of a directory, sorted; none when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);

bool FileExists(const std::string& path);
// The whole content of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// The same, read as the plug-in's own reader opens the file: sharing reading, writing and
// deletion, so that it never stands in the way of a replace of the file.
std::string ReadFileSharingDeletion(const std::string& path);
// Replaces the content of a file; throws when it cannot be written.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Replaces `to` with a copy of `from`; throws when either cannot be used.
void CopyFile(const std::string& from, const std::string& to);

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_TEMP_DIR_H_
