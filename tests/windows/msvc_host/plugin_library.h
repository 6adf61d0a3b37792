// One load of the plug-in library, as the framework does it: plugins\EDRWhitelist.dll beside
// the host's executable, its two exports, and the objects they give.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_PLUGIN_LIBRARY_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_PLUGIN_LIBRARY_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"
#include "tests/windows/msvc_host/kernel32_imports.h"

// The hit-log export: extern "C" __cdecl, UTF-8 texts; 1 when the host object was called.
typedef unsigned char (*SendBlackAndWhiteLogFn)(const char* plcId, const char* alarmTitle,
                                                const char* alarmContent);

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // LoadLibraryW and both exports; false, with a failed check, when one is missing.
  bool Load();
  // FreeLibrary; false, with a failed check, when it fails.
  bool Unload();

  IFunPlugin* CreateMainBusReceiver() { return create_(kMainBusReceiverId); }
  // The whitelist object is an IEDRWhitelist, whose table begins with IFunPlugin's.
  IEDRWhitelist* CreateWhitelist() {
    return static_cast<IEDRWhitelist*>(create_(kWhitelistPluginId));
  }
  unsigned char SendBlackAndWhiteLog(const char* plcId, const char* title, const char* content) {
    return send_(plcId, title, content);
  }

 private:
  HMODULE module_ = nullptr;
  CreateFunPluginFn create_ = nullptr;
  SendBlackAndWhiteLogFn send_ = nullptr;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_PLUGIN_LIBRARY_H_
