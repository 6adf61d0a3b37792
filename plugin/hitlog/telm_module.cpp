#include "plugin/hitlog/telm_module.h"

#include "plugin/base/plugin_log.h"
#include "plugin/base/process_values.h"
#include "text/ascii_case.h"
#include "text/executable_folder.h"

namespace {

// How the host's log names this loader's lines.
constexpr char kSourceFile[] = "telminclude\\util\\TelmModule";
constexpr uint32_t kLoadModuleLogId = 0x400;
constexpr uint32_t kLoadModuleLogLevel = 0x10000;
constexpr uint32_t kLoaderLogId = 0x21;
constexpr uint32_t kLoaderLogLevel = 0x80000;
// The source lines that the host's log gives for each of the loader's three lines.
constexpr int kLoadModuleFailedLine = 223;
constexpr int kLoadLibraryFailedLine = 250;
constexpr int kNoFactoryLine = 265;

const WCHAR kBaseLibraryName[] = WIDE("telmBase.dll");
const char kFactoryExport[] = "CreateFunPlugin";
// The executable's folder and the system folder; for a full path, where its imports are found.
constexpr DWORD kTrustedFolders =
    LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

CreateAgentObjectFn FactoryOf(HMODULE module) {
  return module == nullptr
             ? nullptr
             : edr_platform::ProcAs<CreateAgentObjectFn>(GetProcAddress(module, kFactoryExport));
}

}  // namespace

CTelmModule::~CTelmModule() {
  for (ModuleEntry& entry : modules_) {
    if (entry.handle != nullptr) {
      FreeLibrary(entry.handle);
      entry.handle = nullptr;
    }
  }
}

size_t CTelmModule::FindModule(const WCHAR* path) const {
  for (size_t index = 0; index < modules_.size(); ++index) {
    if (EqualIgnoringAsciiCase(modules_[index].path.c_str(), path)) return index;
  }
  return kNoModule;
}

void* CTelmModule::CreateObject(uint32_t id) {
  auto found = factories_.find(id);
  if (found == factories_.end()) {
    CreateAgentObjectFn factory = GetCreateFunPlugin(kBaseLibraryName);
    // Only a factory that was found is remembered, so a failed load is tried again at the next
    // call.
    if (factory != nullptr) factories_[id] = factory;
    found = factories_.find(id);
  }
  return found == factories_.end() ? nullptr : found->second(id);
}

CreateAgentObjectFn CTelmModule::GetCreateFunPlugin(const WCHAR* name) {
  const size_t found = FindModule(name);
  // A library loaded from the executable's folder is listed under its full path, so its bare name
  // misses here and Load_Module finds the entry instead.
  if (found == kNoModule) return FactoryOf(Load_Module(name));
  // By index: loading may append to the list and move its entries.
  if (modules_[found].handle == nullptr) {
    HMODULE module = Load_Module(name);
    modules_[found].handle = module;
  }
  return FactoryOf(modules_[found].handle);
}

HMODULE CTelmModule::Load_Module(const WCHAR* name) {
  if (name == nullptr) return nullptr;
  if (edr_path::IsRootedPath(name)) return LoadModule_And_InitBus(name);
  if (executableFolder_.empty()) executableFolder_ = GetExecutableFolder();
  if (!executableFolder_.empty()) {
    const WideString path = executableFolder_ + EDR_PATH_SEPARATOR + name;
    if (HMODULE module = LoadModule_And_InitBus(path.c_str())) return module;
    HostLog(kLoadModuleLogId, kLoadModuleLogLevel, kSourceFile, kLoadModuleFailedLine,
            WIDE("Load_Module -- LoadLibrary error: %s"), path.c_str());
  }
  return LoadModule_And_InitBus(name);
}

HMODULE CTelmModule::LoadModule_And_InitBus(const WCHAR* path) {
  const size_t found = FindModule(path);
  if (found != kNoModule && modules_[found].handle != nullptr) return modules_[found].handle;
  // Only places an administrator controls: the bare name, tried when the library is not
  // beside the executable, would otherwise be searched in the current folder and on PATH
  // (LD_LIBRARY_PATH on POSIX), where anyone may plant a library that then runs in the agent.
  HMODULE module = LoadLibraryExW(path, nullptr, kTrustedFolders);
  if (module == nullptr) {
    HostLog(kLoaderLogId, kLoaderLogLevel, kSourceFile, kLoadLibraryFailedLine,
            WIDE(" Error CTelmModule::LoadModule_And_InitBus LoadLibrary fail：%s ,error=%08X"),
            path, GetLastError());
    return nullptr;
  }
  modules_.push_back(ModuleEntry{path, module});
  CreateAgentObjectFn create = FactoryOf(module);
  if (create == nullptr) {
    HostLog(kLoaderLogId, kLoaderLogLevel, kSourceFile, kNoFactoryLine,
            WIDE(" Error CTelmModule::LoadModule_And_InitBus funCreateFunPlugin fail：%s"), path);
    return nullptr;
  }
  IFunPlugin* receiver = static_cast<IFunPlugin*>(create(kMainBusReceiverId));
  MainBusCall call = GetMainBusCall();
  if (receiver != nullptr && call != nullptr) receiver->SetMainBusCall(call);
  return module;
}
