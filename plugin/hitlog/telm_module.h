// The loader of the agent's libraries: loads them from the folder of the host's executable,
// hands each newly loaded one the main-bus call, and creates objects through their
// CreateFunPlugin. One loader belongs to one thread; destroying it unloads what it loaded.
#ifndef EDR_PLUGIN_HITLOG_TELM_MODULE_H_
#define EDR_PLUGIN_HITLOG_TELM_MODULE_H_

#include <cstdint>
#include <map>
#include <vector>

#include "interfaces/host_interfaces.h"
#include "text/wide_string.h"

class CTelmModule {
 public:
  CTelmModule() = default;
  ~CTelmModule();
  CTelmModule(const CTelmModule&) = delete;
  CTelmModule& operator=(const CTelmModule&) = delete;

  // A new object of the id from the library that makes it (id 1: a function-code
  // parameter from "telmBase.dll"); null when it cannot be had.
  void* CreateObject(uint32_t id);
  // The library's CreateFunPlugin, loading the library when needed; null on failure.
  CreateAgentObjectFn GetCreateFunPlugin(const WCHAR* name);
  // A bare name is looked for in the executable's folder first, then by the platform.
  HMODULE Load_Module(const WCHAR* name);
  HMODULE LoadModule_And_InitBus(const WCHAR* path);

 private:
  struct ModuleEntry {
    WideString path;
    HMODULE handle;
  };
  static constexpr size_t kNoModule = static_cast<size_t>(-1);
  // The index of the entry loaded under `path` (any ASCII letter case), or kNoModule.
  size_t FindModule(const WCHAR* path) const;

  std::vector<ModuleEntry> modules_;
  std::map<uint32_t, CreateAgentObjectFn> factories_;
  WideString executableFolder_;
};

#endif  // EDR_PLUGIN_HITLOG_TELM_MODULE_H_
