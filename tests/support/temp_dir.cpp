#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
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
