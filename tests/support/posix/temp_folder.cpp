// What the tests' temporary folders and paths need from POSIX.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/test_platform.h"

namespace edr_test {

namespace fs = std::filesystem;

fs::path NativePath(const std::string& utf8) { return fs::path(utf8); }

std::basic_string<WCHAR> WidePath(const std::string& utf8) { return fs::path(utf8).u16string(); }

std::string MakeTempFolder() {
  std::string pattern = (fs::temp_directory_path() / "edr-test-XXXXXX").string();
  const std::string wanted = pattern;  // mkdtemp may leave its attempt in `pattern`
  // mkdtemp overwrites the six X in place, so it needs the string's own writable buffer;
  // afterwards `pattern` is the folder's name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("missing precondition: cannot make the temporary folder " + wanted +
                             ": " + std::strerror(errno) +
                             ". The tests need a writable temporary folder: TMPDIR, else /tmp.");
  }
  // Resolves symbolic links in the temporary path, so that names built on it equal the link
  // targets that OpenDescriptorsOf compares.
  return fs::canonical(pattern).string();
}

void RemoveTempFolder(const std::string& path) {
  std::error_code error;
  // With an error code remove_all reports failure without throwing; a folder that is already gone
  // is no error.
  fs::remove_all(path, error);
  if (error) {
    std::fprintf(stderr, "cannot remove the temporary folder %s: %s\n", path.c_str(),
                 error.message().c_str());
  }
}

void MakeFifo(const std::string& path, unsigned mode) {
  // The process's umask can take bits away from `mode`; a path that already exists makes this fail
  // and throw.
  if (mkfifo(path.c_str(), static_cast<mode_t>(mode)) != 0) {
    throw std::runtime_error("cannot make the fifo " + path + ": " + std::strerror(errno));
  }
}

}  // namespace edr_test
