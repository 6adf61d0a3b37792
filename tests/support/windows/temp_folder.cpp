// What the tests' temporary folders and paths need from Windows.
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace edr_test {

namespace fs = std::filesystem;

namespace {
// Windows has no mkdtemp: a name that the process, the clock and a counter make unique, and
// create_directory refuses a name that is taken.
std::string MakeTempDirectory() {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() /
                               ("edr-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(GetTickCount()) + "-" + std::to_string(++counter));
    std::error_code error;
    if (fs::create_directory(candidate, error)) return candidate.string();
  }
  throw std::runtime_error("cannot make a temporary directory");
}
}  // namespace

namespace {

// The folders that their tests could not remove: Windows refuses to delete the file of a
// loaded DLL, and the project's DLLs keep themselves loaded until the process ends. At the
// process's end a remover is started that waits for the end and then removes them.
class LeftoverFolders {
 public:
  void Add(const fs::path& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_.push_back(folder);
  }
  ~LeftoverFolders() {
    FILETIME creation, exit, kernel, user;
    if (folders_.empty() || !GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
      return;
    const std::wstring program = fs::absolute(EDR_REMOVE_AFTER_EXIT_PROGRAM).wstring();
    const std::wstring start =
        L"\"" + program + L"\" " + std::to_wstring(GetCurrentProcessId()) + L" " +
        std::to_wstring((static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) |
                        creation.dwLowDateTime);
    // A command line holds at most 32767 characters: one remover per batch of folders.
    std::wstring command = start;
    for (size_t i = 0; i < folders_.size(); ++i) {
      command += L" \"" + folders_[i].wstring() + L"\"";
      if (i + 1 == folders_.size() || command.size() + folders_[i + 1].wstring().size() > 30000) {
        StartRemover(program, command);
        command = start;
      }
    }
  }

 private:
  static void StartRemover(const std::wstring& program, std::wstring command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // No handles inherited: the test's output pipes close when the test ends.
    if (CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS,
                       nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      std::fprintf(stderr, "cannot start %ls to remove the test's temporary folders: error %lu\n",
                   program.c_str(), GetLastError());
    }
  }

  std::mutex mutex_;
  std::vector<fs::path> folders_;
};

LeftoverFolders& Leftovers() {
  static LeftoverFolders leftovers;
  return leftovers;
}

}  // namespace

fs::path NativePath(const std::string& utf8) {
  // A narrow path would be read in the ANSI code page.
  return fs::u8path(utf8);
}

std::basic_string<WCHAR> WidePath(const std::string& utf8) { return NativePath(utf8).wstring(); }

std::string MakeTempFolder() { return fs::canonical(MakeTempDirectory()).string(); }

void RemoveTempFolder(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  std::error_code ignored;
  if (error || fs::exists(path, ignored)) Leftovers().Add(fs::path(path));
}

void MakeFifo(const std::string& path, unsigned /*mode*/) {
  throw std::logic_error("no fifo can be made in a folder here: " + path);
}

}  // namespace edr_test
