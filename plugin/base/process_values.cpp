#include "plugin/base/process_values.h"

#include <atomic>

namespace {
std::atomic<HMODULE> g_module{nullptr};
std::atomic<MainBusCall> g_main_bus_call{nullptr};
std::atomic<WhitelistInstance*> g_whitelist_instance{nullptr};
}  // namespace

HMODULE GetPluginModule() { return g_module.load(); }
void SetPluginModule(HMODULE module) { g_module.store(module); }

MainBusCall GetMainBusCall() { return g_main_bus_call.load(); }
void SetMainBusCallValue(MainBusCall call) {
  if (call != nullptr) g_main_bus_call.store(call);
}

WhitelistInstance* GetWhitelistInstance() { return g_whitelist_instance.load(); }
void SetWhitelistInstance(WhitelistInstance* instance) { g_whitelist_instance.store(instance); }
void ClearWhitelistInstance(WhitelistInstance* instance) {
  g_whitelist_instance.compare_exchange_strong(instance, nullptr);
}
