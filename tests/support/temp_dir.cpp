#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

#include "platform/win_api.h"

namespace edr_test {

namespace fs = std::filesystem;

namespace {
// The tests' paths are UTF-8; on Windows a narrow path would be read in the ANSI code page.
fs::path Native(const std::string& utf8) {
#ifdef _WIN32
  return fs::u8path(utf8);
#else
  return fs::path(utf8);
#endif
}
}  // namespace

#ifdef _WIN32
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
#endif

TempDir::TempDir() {
#ifdef _WIN32
  path_ = fs::canonical(MakeTempDirectory()).string();
#else
  std::string pattern = (fs::temp_directory_path() / "edr-test-XXXXXX").string();
  const std::string wanted = pattern;  // mkdtemp may leave its attempt in `pattern`
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("missing precondition: cannot make the temporary folder " + wanted +
                             ": " + std::strerror(errno) +
                             ". The tests need a writable temporary folder: TMPDIR, else /tmp.");
  }
  path_ = fs::canonical(pattern).string();
#endif
}

#ifdef _WIN32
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
#endif

TempDir::~TempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
#ifdef _WIN32
  std::error_code ignored;
  if (error || fs::exists(path_, ignored)) Leftovers().Add(fs::path(path_));
#else
  if (error) {
    std::fprintf(stderr, "cannot remove the temporary folder %s: %s\n", path_.c_str(),
                 error.message().c_str());
  }
#endif
}

std::basic_string<WCHAR> TempDir::Wide(const std::string& name) const {
#ifdef _WIN32
  return Native(Join(name)).wstring();
#else
  return fs::path(Join(name)).u16string();
#endif
}

std::string TempDir::Listing() const {
  std::string listing;
  for (const std::string& name : FolderEntries(path_)) {
    listing += (listing.empty() ? "" : " ") + name;
  }
  return listing;
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(Native(path), error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(Native(path), ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(Native(from), Native(to), fs::copy_options::overwrite_existing);
}

}  // namespace edr_test
