#include "plugin/shell/module_folder.h"

#include <vector>

#include "plugin/shell/process_values.h"

namespace {
constexpr DWORD kModulePathChars = 1024;
}  // namespace

WideString FolderOfPath(const WideString& path) {
  const size_t last = path.rfind(EDR_PATH_SEPARATOR);
  return last == WideString::npos ? WideString() : path.substr(0, last + 1);
}

WideString GetModuleFolder() {
  std::vector<WCHAR> buffer(kModulePathChars, 0);
  GetModuleFileNameW(GetPluginModule(), buffer.data(), kModulePathChars);
  buffer.back() = 0;
  return FolderOfPath(WideString(buffer.data()));
}
