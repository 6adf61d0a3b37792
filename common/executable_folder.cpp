#include "common/executable_folder.h"

#include "platform/win_api.h"

namespace {
constexpr DWORD kExecutablePathChars = MAX_PATH;
}  // namespace

WideString FolderOfPath(const WideString& path) {
  const size_t last = path.rfind(EDR_PATH_SEPARATOR);
  return last == WideString::npos ? WideString() : path.substr(0, last + 1);
}

WideString GetExecutableFolder() {
  WCHAR buffer[kExecutablePathChars] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kExecutablePathChars);
  if (length == 0 || length >= kExecutablePathChars) return WideString();
  PathRemoveFileSpecW(buffer);
  return WideString(buffer);
}
