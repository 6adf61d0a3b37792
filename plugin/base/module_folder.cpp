#include "plugin/base/module_folder.h"

#include <vector>

#include "plugin/base/process_values.h"

namespace {
constexpr DWORD kModulePathChars = 1024;
}  // namespace

WideString GetModuleFolder() {
  std::vector<WCHAR> buffer(kModulePathChars, 0);
  const DWORD length = GetModuleFileNameW(GetPluginModule(), buffer.data(), kModulePathChars);
  // A path cut at the buffer's end names some other folder: no folder is better than that.
  if (length == 0 || length >= kModulePathChars) return WideString();
  return FolderOfPath(WideString(buffer.data(), length));
}
