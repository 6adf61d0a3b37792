/*
 * Counts this process's descriptors on a database file and its SQLite companions by reading where
 * each descriptor's link points.
 */
#include <filesystem>

#include "tests/support/test_platform.h"

namespace edr_test {

// The process's open file descriptors, as /proc lists them.
int OpenDescriptorsOf(const std::string& path) {
  const std::string wanted[] = {path, path + "-wal", path + "-shm", path + "-journal"};
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error) continue;
    // The match is on exact text, so `path` must be absolute and free of symbolic links, as the
    // kernel reports it.
    for (const std::string& name : wanted) count += (target.string() == name);
  }
  return count;
}

}  // namespace edr_test
