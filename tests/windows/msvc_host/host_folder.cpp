/*
 * Finds files from the running executable's own path, not from the current directory, and reads
 * them with a single call into the caller's buffer.
 */
#include "tests/windows/msvc_host/host_folder.h"

#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/wide_text.h"

namespace {
constexpr uint32_t kPathChars = 520;
}  // namespace

bool PathBesideHost(const WCHAR* name, WCHAR* path, uint32_t size) {
  const DWORD length = GetModuleFileNameW(nullptr, path, size);
  // A path that does not fit is cut and reported with a length equal to `size`.
  if (length == 0 || length >= size) return false;
  uint32_t folder_end = 0;
  for (uint32_t i = 0; i < length; ++i) {
    // The last separator wins: for C:\a\h.exe this ends at 5, which keeps "C:\a\".
    if (path[i] == L'\\' || path[i] == L'/') folder_end = i + 1;
  }
  path[folder_end] = 0;
  WideAppend(path, size, name);
  return WideLength(path) == folder_end + WideLength(name);
}

bool ReadFileBesideHost(const WCHAR* name, char* buffer, uint32_t size, uint32_t* read) {
  WCHAR path[kPathChars];
  if (!PathBesideHost(name, path, kPathChars)) return false;
  // Shared every way, as a reader beside the plug-in's own writer must open it.
  const HANDLE file =
      CreateFileW(path, kGenericRead, kFileShareAll, nullptr, kOpenExisting, 0, nullptr);
  if (file == InvalidHandle()) return false;
  DWORD got = 0;
  // A file larger than `size` still succeeds, with its first `size` bytes.
  const bool ok = ReadFile(file, buffer, size, &got, nullptr) != 0;
  CloseHandle(file);
  *read = got;
  return ok;
}
