#include "tests/support/test_platform.h"
#include "text/text_convert.h"

namespace edr_test {

// Windows lists no process's handles by file; a file that some handle holds open refuses an
// open that shares nothing (SQLite's own handles share reading and writing only).
int OpenDescriptorsOf(const std::string& path) {
  const std::string wanted[] = {path, path + "-wal", path + "-shm", path + "-journal"};
  int count = 0;
  for (const std::string& name : wanted) {
    const HANDLE file = CreateFileW(BytesToWide(name, CP_UTF8).c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      ++count;
    }
  }
  return count;
}

}  // namespace edr_test
