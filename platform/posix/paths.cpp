// The shell's path helpers, for native paths ('/' separated).
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/internal_utf.h"
#include "platform/posix/system_errors.h"

extern "C" {

// Cuts the path in place at its last separator: "/usr/lib" becomes "/usr", and "/usr" becomes "/".
// TRUE means that the text was shortened; "/" alone gives FALSE, as null and empty input do.
BOOL WINAPI PathRemoveFileSpecW(LPWSTR path) {
  if (path == nullptr || path[0] == 0) return FALSE;
  WCHAR* last_separator = nullptr;
  for (WCHAR* character = path; *character != 0; ++character) {
    if (*character == EDR_PATH_SEPARATOR) last_separator = character;
  }
  if (last_separator == nullptr) {  // a bare name: nothing is left
    path[0] = 0;
    return TRUE;
  }
  if (last_separator == path) {  // the root stays
    if (path[1] == 0) return FALSE;
    path[1] = 0;
    return TRUE;
  }
  *last_separator = 0;
  return TRUE;
}

BOOL WINAPI PathFileExistsW(LPCWSTR path) {
  return edr_platform::GuardExport<BOOL>(FALSE, [&] {
    std::string native;
    if (!edr_platform::NativePath(path, &native)) return FALSE;
    struct stat status;
    // stat follows links, so a link whose target is missing counts as not existing.
    if (stat(native.c_str(), &status) == 0) return TRUE;
    SetLastError(edr_platform::PathErrorFromErrno(errno, native));
    return FALSE;
  });
}

DWORD WINAPI GetFileAttributesW(LPCWSTR path) {
  return edr_platform::GuardExport<DWORD>(INVALID_FILE_ATTRIBUTES, [&]() -> DWORD {
    std::string native;
    if (!edr_platform::NativePath(path, &native)) return INVALID_FILE_ATTRIBUTES;
    struct stat status;
    // lstat looks at the link itself: a dangling link still has attributes, and a link to a
    // directory yields FILE_ATTRIBUTE_NORMAL.
    if (lstat(native.c_str(), &status) != 0) {
      SetLastError(edr_platform::PathErrorFromErrno(errno, native));
      return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  });
}

}  // extern "C"
