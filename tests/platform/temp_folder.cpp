/*
 * Creates a uniquely named folder for a test, deletes it with the object, and moves whole files to
 * and from strings in binary mode, so that no byte is translated.
 */
#include "tests/platform/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace edr_platform_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "edr_platform_XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so `path_` is taken from `pattern` only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace edr_platform_test
