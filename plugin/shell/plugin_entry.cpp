// The library's entry routine and its CreateFunPlugin export.
#include <new>

#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/process_values.h"
#include "plugin/shell/edr_whitelist.h"
#include "plugin/shell/set_main_bus_call.h"

BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID reserved) {
  try {
    switch (reason) {
      case DLL_PROCESS_ATTACH:
        edr_platform::PinOwnModule(module);
        SetPluginModule(module);
        PluginLog(WIDE("DLL_PROCESS_ATTACH."), kLogProgress);
        break;
      case DLL_PROCESS_DETACH:
        SetPluginModule(nullptr);
        if (reserved != nullptr) {
          // The process is ending: the host's objects may be destroyed already and the loader
          // lock is held, so the host is not called; the debugger still hears of it.
          DebugOutputLog(WIDE("DLL_PROCESS_DETACH."));
        } else {
          PluginLog(WIDE("DLL_PROCESS_DETACH."), kLogProgress);
        }
        break;
      default:
        break;
    }
  } catch (...) {
    // Only the log line can fail here (its memory, or the host's log): nothing is left to tell
    // that with, and the loader must still see success.
  }
  return TRUE;
}
EDR_DECLARE_DLL_ENTRY(DllMain)

EDR_EXPORT IFunPlugin* CreateFunPlugin(uint32_t id) {
  try {
    if (id == kWhitelistPluginId) return new (std::nothrow) CEDRWhitelist();
    if (id == kMainBusReceiverId) return &CSetMainBusCall::Instance();
  } catch (...) {
    // The host gets no object. Out of memory in the constructor has no line, which would need
    // memory too; anything else is logged as what it is.
    static_cast<void>(CaughtFailureStatus(WIDE("Making the plug-in object")));
  }
  return nullptr;
}
