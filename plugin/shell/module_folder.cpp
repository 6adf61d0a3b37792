/*
 * Finds the folders of the plug-in library and of the host's executable from their module paths,
 * giving an empty string when a path cannot be had whole.
 */
#include "plugin/shell/module_folder.h"

#include <vector>

#include "plugin/shell/process_values.h"

namespace {
constexpr DWORD kModulePathChars = 1024;
constexpr DWORD kExecutablePathChars = MAX_PATH;
}  // namespace

WideString FolderOfPath(const WideString& path) {
  const size_t last = path.rfind(EDR_PATH_SEPARATOR);
  // Keeps the separator, so a file name can be appended directly: with a backslash as separator,
  // "C:\a\b.dll" gives "C:\a\".
  return last == WideString::npos ? WideString() : path.substr(0, last + 1);
}

WideString GetModuleFolder() {
  std::vector<WCHAR> buffer(kModulePathChars, 0);
  const DWORD length = GetModuleFileNameW(GetPluginModule(), buffer.data(), kModulePathChars);
  // A path cut at the buffer's end names some other folder: no folder is better than that.
  if (length == 0 || length >= kModulePathChars) return WideString();
  return FolderOfPath(WideString(buffer.data(), length));
}

WideString GetExecutableFolder() {
  WCHAR buffer[kExecutablePathChars] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, kExecutablePathChars);
  // GetModuleFileNameW returns the buffer size when it cuts a path, so a length of MAX_PATH
  // already means a cut one.
  if (length == 0 || length >= kExecutablePathChars) return WideString();
  PathRemoveFileSpecW(buffer);
  return WideString(buffer);
}
