// The three process-wide values of the plug-in library. Each is one pointer-sized atomic
// value: written and read from any thread, without a lock.
#ifndef EDR_PLUGIN_BASE_PROCESS_VALUES_H_
#define EDR_PLUGIN_BASE_PROCESS_VALUES_H_

#include <cstdint>

#include "interfaces/host_interfaces.h"
#include "platform/win_api.h"

// What the hit-log export needs of the newest whitelist plug-in object: its host object
// (null until the host hands one over) and the function index of its last policy.
class WhitelistInstance {
 public:
  virtual IFunPlugin* ReportHost() const = 0;
  virtual uint16_t ReportFunctionIndex() const = 0;

 protected:
  ~WhitelistInstance() = default;
};

// The library's own module handle; null while the library is not attached.
HMODULE GetPluginModule();
void SetPluginModule(HMODULE module);

// The host's main-bus call; null until a host hands one over, never cleared.
MainBusCall GetMainBusCall();
// A null call changes nothing.
void SetMainBusCallValue(MainBusCall call);

// What a hit report takes from the newest whitelist plug-in object.
struct ReportTarget {
  IFunPlugin* host = nullptr;
  uint16_t fun_index = 0;
};
// Reads the report target of the newest whitelist object, which cannot be destroyed while it
// is read; false when there is none.
bool ReadReportTarget(ReportTarget* target);

// The newest whitelist plug-in object becomes the instance.
void SetWhitelistInstance(WhitelistInstance* instance);
// Clears the instance only while it is `instance`, in one atomic step, and returns once no
// report is still reading it: the first step of the object's destruction.
void ClearWhitelistInstance(WhitelistInstance* instance);

#endif  // EDR_PLUGIN_BASE_PROCESS_VALUES_H_
