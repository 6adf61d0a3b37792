// A small library for the module tests: one plain export, and an entry routine declared
// as the plug-in declares its own, which records its module handle and announces its
// unloading on the debugger output.
#include "platform/win_api.h"

namespace {
HMODULE module_seen_at_attach = nullptr;
}  // namespace

// Named as Windows' loader looks for it; on POSIX the declaration below calls it.
BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) module_seen_at_attach = module;
  if (reason == DLL_PROCESS_DETACH) OutputDebugStringW(WIDE("probe library detached"));
  return TRUE;
}

EDR_DECLARE_DLL_ENTRY(DllMain)

EDR_EXPORT int ProbeAnswer() { return 42; }

EDR_EXPORT HMODULE ProbeModuleSeenAtAttach() { return module_seen_at_attach; }
