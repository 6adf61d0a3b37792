#include "text/executable_folder.h"

#include "platform/platform_services.h"

namespace {
constexpr DWORD kExecutablePathChars = MAX_PATH;
}  // namespace

WideString FolderOfPath(const WideString& path) {
  const size_t last = path.rfind(EDR_PATH_SEPARATOR);
  return last == WideString::npos ? WideString() : path.substr(0, last + 1);
}

WideString GetExecutableFolder() {
  WCHAR buffer[kExecutablePathChars] = {};
  const DWORD length = edr_platform::ExecutablePath(buffer, kExecutablePathChars);
  if (length == 0 || length >= kExecutablePathChars) return WideString();
  PathRemoveFileSpecW(buffer);
  return WideString(buffer);
}
