/*
 * Loads the plug-in from its place beside the host, looks up its two exports and unloads it again.
 * The create and send calls go straight through the pointers that Load fills, so they need a Load
 * that returned true and no Unload since.
 */
#include "tests/windows/msvc_host/plugin_library.h"

#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/host_folder.h"
#include "tests/windows/msvc_host/output.h"

namespace {

constexpr uint32_t kPathChars = 520;
const WCHAR kPluginPath[] = L"plugins\\EDRWhitelist.dll";

template <typename Function>
Function ExportOf(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(GetProcAddress(module, name));
}

}  // namespace

bool PluginLibrary::Load() {
  WCHAR path[kPathChars];
  if (!Check(PathBesideHost(kPluginPath, path, kPathChars), "the plug-in's path")) return false;
  module_ = LoadLibraryW(path);
  if (module_ == nullptr) {
    Line().Text("LoadLibraryW(").Wide(path).Text(") failed, error ").Number(GetLastError()).Write();
    return Check(false, "the plug-in library loads");
  }
  create_ = ExportOf<CreateFunPluginFn>(module_, "CreateFunPlugin");
  send_ = ExportOf<SendBlackAndWhiteLogFn>(module_, "SendBlackAndWhiteLog");
  return Check(create_ != nullptr, "the CreateFunPlugin export") &&
         Check(send_ != nullptr, "the SendBlackAndWhiteLog export");
}

bool PluginLibrary::Unload() {
  // The pointers are cleared whatever FreeLibrary gives, since they lead into a module that may be
  // gone. Objects from the plug-in must be released before this, while their code is still loaded.
  const bool freed = FreeLibrary(module_) != 0;
  module_ = nullptr;
  create_ = nullptr;
  send_ = nullptr;
  return Check(freed, "FreeLibrary of the plug-in");
}
