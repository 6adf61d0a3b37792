// The exports of telmBase.dll; see telm_base.h.
#include "agent/baselib/main_bus_receiver.h"
#include "agent/param/fun_param.h"
#include "interfaces/telm_base.h"

namespace {

// The framework names the first element and sets its attributes before anything else, so a
// new parameter comes with one.
void* CreateFunParamWithFirstElement() {
  FunParamPtr param(FunParam::Create());
  if (param == nullptr) return nullptr;
  param->AppendElement(WideString());
  return static_cast<IFunParam*>(param.release());
}

}  // namespace

EDR_PINNED_DLL_ENTRY()

EDR_EXPORT void* CreateFunPlugin(uint32_t id) {
  try {
    if (id == kFunParamObjectId) return CreateFunParamWithFirstElement();
    if (id == kMainBusReceiverId) return static_cast<IFunPlugin*>(&MainBusReceiver::Instance());
  } catch (...) {
    // Out of memory while building the parameter: no object.
  }
  return nullptr;
}

// For hosts and tests only: which main-bus call the receiver holds.
EDR_EXPORT MainBusCall TelmBase_GetReceivedMainBusCall() {
  return MainBusReceiver::Instance().ReceivedMainBusCall();
}
