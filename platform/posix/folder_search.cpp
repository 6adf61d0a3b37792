// Folder searches: FindFirstFileW, FindNextFileW and FindClose over opendir(3), with Windows'
// wildcards in the last component of the pattern.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "platform/posix/internal_utf.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

// One search: the open folder and what its names must match.
struct FolderSearch {
  DIR* folder = nullptr;
  std::string folder_path;  // ends with '/'
  std::string pattern;      // UTF-8, '*' and '?' as wildcards
  ~FolderSearch() {
    if (folder != nullptr) closedir(folder);
  }
};

// Windows' '*' (any run of characters) and '?' (one character), a character being a whole
// UTF-8 sequence; everything else stands for itself, in its case (the names of a POSIX file
// system differ by case).
bool Matches(const char* name, const char* pattern) {
  // The last '*' and the name's place at it: a mismatch after it lets the '*' take one more
  // character, which finds every match in time proportional to the two lengths' product.
  const char* star = nullptr;
  const char* resume = nullptr;
  const auto sequence_end = [](const char* at) {
    ++at;
    while ((static_cast<unsigned char>(*at) & 0xC0) == 0x80) ++at;
    return at;
  };
  while (*name != 0) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
    } else if (*pattern == '?') {
      ++pattern;
      name = sequence_end(name);
    } else if (*pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star;
      name = resume = sequence_end(resume);
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The next entry of the search that matches, into `data`; false at the end (ERROR_NO_MORE_FILES)
// or on a failure of the system's.
bool NextMatch(FolderSearch* search, WIN32_FIND_DATAW* data) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(search->folder);
    if (entry == nullptr) {
      SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : ErrorFromErrno(errno));
      return false;
    }
    if (!Matches(entry->d_name, search->pattern.c_str())) continue;
    const std::u16string name = Utf8ToUtf16(entry->d_name);
    // No Windows file name is longer; such a name is not one that a caller could ask for.
    if (name.size() >= MAX_PATH) continue;
    std::memset(data, 0, sizeof(*data));
    std::memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
    struct stat status;
    const std::string path = search->folder_path + entry->d_name;
    if (lstat(path.c_str(), &status) != 0) continue;  // gone meanwhile
    data->dwFileAttributes =
        S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    const uint64_t size = S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0;
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
    return true;
  }
}

}  // namespace
}  // namespace edr_platform

extern "C" {

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  return edr_platform::GuardExport<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    std::string native;
    if (!edr_platform::NativePath(pattern, &native)) return INVALID_HANDLE_VALUE;
    if (data == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_unique<edr_platform::FolderSearch>();
    const size_t separator = native.rfind('/');
    search->folder_path = separator == std::string::npos ? "./" : native.substr(0, separator + 1);
    search->pattern = separator == std::string::npos ? native : native.substr(separator + 1);
    if (search->pattern.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    search->folder = opendir(search->folder_path.c_str());
    if (search->folder == nullptr) {
      SetLastError(errno == ENOENT || errno == ENOTDIR
                       ? ERROR_PATH_NOT_FOUND
                       : edr_platform::PathErrorFromErrno(errno, search->folder_path));
      return INVALID_HANDLE_VALUE;
    }
    if (!edr_platform::NextMatch(search.get(), data)) {
      // As Windows: a folder that holds nothing that matches.
      if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    return static_cast<HANDLE>(search.release());
  });
}

BOOL WINAPI FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
  if (search == nullptr || search == INVALID_HANDLE_VALUE || data == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return edr_platform::GuardExport<BOOL>(FALSE, [&] {
    return edr_platform::NextMatch(static_cast<edr_platform::FolderSearch*>(search), data) ? TRUE
                                                                                           : FALSE;
  });
}

BOOL WINAPI FindClose(HANDLE search) {
  if (search == nullptr || search == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<edr_platform::FolderSearch*>(search);
  return TRUE;
}

}  // extern "C"
