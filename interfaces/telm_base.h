// The exports of the base library stand-in, "telmBase.dll".
//
//   CreateFunPlugin(id)   id 1: a new function-code parameter (a FunParam with one unnamed
//                         first element, ready to be named and given attributes; the caller
//                         releases it). 0xff000001: the library's main-bus receiver, one
//                         object for the library's lifetime. Any other id: null.
//   TelmBase_GetReceivedMainBusCall()
//                         for hosts and tests: the main-bus call the receiver was last
//                         handed, null before any. The agent's own base library has no such
//                         export; a plug-in never asks for it.
#ifndef EDR_INTERFACES_TELM_BASE_H_
#define EDR_INTERFACES_TELM_BASE_H_

#include "interfaces/host_interfaces.h"

constexpr char kTelmBaseLibraryName[] = "telmBase.dll";
constexpr char kCreateFunPluginExport[] = "CreateFunPlugin";
constexpr char kGetReceivedMainBusCallExport[] = "TelmBase_GetReceivedMainBusCall";

typedef MainBusCall (*GetReceivedMainBusCallFn)();

#endif  // EDR_INTERFACES_TELM_BASE_H_
