#include "agent/host/host_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "agent/host/host_platform.h"
#include "platform/win_api.h"
#include "text/executable_folder.h"
#include "text/text_convert.h"

std::string ExecutableFolder() {
  const WideString folder = GetExecutableFolder();
  return folder.empty() ? std::string(".") : WideToUtf8(folder);
}

std::string ExecutableName() {
  WCHAR buffer[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // On a path that does not fit, GetModuleFileNameW fills the buffer and returns its size, so a
  // length of MAX_PATH means a cut-off name and counts as failure.
  if (length == 0 || length >= MAX_PATH) return std::string();
  const WideString path(buffer, length);
  return WideToUtf8(path.substr(FolderOfPath(path).size()));
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* reason) {
  std::string ignored;
  std::string& why = reason != nullptr ? *reason : ignored;
  const std::filesystem::path native = host_paths::NativePath(path);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(native, error);
  if (error) {
    why = error.message();
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    why = "it is a directory";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = "it is not a regular file";
    return false;
  }
  // Streams need not set errno, so it is cleared to keep an older error out of the reason.
  errno = 0;
  // Opening at the end lets tellg give the size.
  std::ifstream in(native, std::ios::binary | std::ios::ate);
  if (!in) {
    why = errno != 0 ? std::strerror(errno) : "it cannot be opened";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0) {
    why = "its size cannot be had";
    return false;
  }
  bytes->assign(static_cast<size_t>(size), '\0');
  in.seekg(0);
  // An empty file succeeds: reading 0 bytes is no error.
  if (!in.read(&(*bytes)[0], size)) {
    why = errno != 0 ? std::strerror(errno) : "it cannot be read to its end";
    return false;
  }
  return true;
}
