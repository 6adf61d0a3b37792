// The three process-wide values of the plug-in library. Each is one pointer-sized atomic
// value: written and read from any thread, without a lock.
#ifndef EDR_PLUGIN_SHELL_PROCESS_VALUES_H_
#define EDR_PLUGIN_SHELL_PROCESS_VALUES_H_

#include "platform/win_api.h"
#include "plugin/shell/host_interfaces.h"

class CEDRWhitelist;

// The library's own module handle; null while the library is not attached.
HMODULE GetPluginModule();
void SetPluginModule(HMODULE module);

// The host's main-bus call; null until a host hands one over, never cleared.
MainBusCall GetMainBusCall();
// A null call changes nothing.
void SetMainBusCallValue(MainBusCall call);

// The newest whitelist plug-in object; null when there is none.
CEDRWhitelist* GetWhitelistInstance();
void SetWhitelistInstance(CEDRWhitelist* instance);
// Clears the instance only while it is `instance`, in one atomic step.
void ClearWhitelistInstance(CEDRWhitelist* instance);

#endif  // EDR_PLUGIN_SHELL_PROCESS_VALUES_H_
