#include "plugin/base/process_values.h"

#include <atomic>
#include <thread>

namespace {
std::atomic<HMODULE> g_module{nullptr};
std::atomic<MainBusCall> g_main_bus_call{nullptr};
std::atomic<WhitelistInstance*> g_whitelist_instance{nullptr};
// Reports reading the instance now. A reader counts itself before it loads the instance, so
// a destruction that has cleared the instance and then sees no reader knows that none can
// still hold the object. The reads are two atomic loads: the wait is short.
std::atomic<int> g_instance_readers{0};
}  // namespace

HMODULE GetPluginModule() { return g_module.load(); }
void SetPluginModule(HMODULE module) { g_module.store(module); }

MainBusCall GetMainBusCall() { return g_main_bus_call.load(); }
void SetMainBusCallValue(MainBusCall call) {
  if (call != nullptr) g_main_bus_call.store(call);
}

bool ReadReportTarget(ReportTarget* target) {
  g_instance_readers.fetch_add(1);
  const WhitelistInstance* const instance = g_whitelist_instance.load();
  if (instance != nullptr) {
    target->host = instance->ReportHost();
    target->fun_index = instance->ReportFunctionIndex();
  }
  g_instance_readers.fetch_sub(1);
  return instance != nullptr;
}

void SetWhitelistInstance(WhitelistInstance* instance) { g_whitelist_instance.store(instance); }

void ClearWhitelistInstance(WhitelistInstance* instance) {
  g_whitelist_instance.compare_exchange_strong(instance, nullptr);
  // Even when a newer object is the instance, a report may have taken this one just before.
  while (g_instance_readers.load() != 0) std::this_thread::yield();
}
