#include "tests/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/win_api.h"
#include "tests/support/test_platform.h"
#include "text/text_convert.h"

namespace edr_test {

namespace fs = std::filesystem;

TempDir::TempDir() : path_(MakeTempFolder()) {}

TempDir::~TempDir() { RemoveTempFolder(path_); }

std::basic_string<WCHAR> TempDir::Wide(const std::string& name) const {
  return WidePath(Join(name));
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
  // The error_code overloads keep an unreadable folder from throwing; an error midway ends the
  // loop with the names found so far.
  for (fs::directory_iterator entry(NativePath(path), error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().u8string());
  }
  // Directory order is unspecified, so sorting keeps comparisons in tests stable.
  std::sort(names.begin(), names.end());
  return names;
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(NativePath(path), ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileSharingDeletion(const std::string& path) {
  WideString wide_path;
  Utf8ToWide(path.c_str(), &wide_path);
  const HANDLE file = CreateFileW(wide_path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  // A successful read of 0 bytes is the end of the file. A failed read also ends the loop, and the
  // bytes gathered before it are returned.
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check comes after it to catch a write that fails only then.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

void CopyFile(const std::string& from, const std::string& to) {
  fs::copy_file(NativePath(from), NativePath(to), fs::copy_options::overwrite_existing);
}

}  // namespace edr_test
