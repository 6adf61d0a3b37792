// The main-bus receiver: the object through which the host hands over its main-bus call.
#ifndef EDR_PLUGIN_SHELL_SET_MAIN_BUS_CALL_H_
#define EDR_PLUGIN_SHELL_SET_MAIN_BUS_CALL_H_

#include "plugin/shell/plugin_object_impl.h"

class CSetMainBusCall
    : public IFunPluginImpl<CSetMainBusCall, CQamObjectImpl<CSetMainBusCall, IFunPlugin>> {
 public:
  // The library's one receiver; it lives as long as the library.
  static CSetMainBusCall& Instance();

  // Never destroyed: the count only goes down.
  void OnLastRelease() {}
};

#endif  // EDR_PLUGIN_SHELL_SET_MAIN_BUS_CALL_H_
