/*
 * Holds the two pointers a loader hands over, the main-bus call and the host object, in one shared
 * receiver built on first use; null never replaces either.
 */
#include "agent/baselib/main_bus_receiver.h"

MainBusReceiver& MainBusReceiver::Instance() {
  static MainBusReceiver receiver;
  return receiver;
}

void MainBusReceiver::SetMainBusCall(MainBusCall call) {
  if (call != nullptr) main_bus_call_ = call;
}

int32_t MainBusReceiver::SpareOpE(int32_t, int32_t* out) {
  if (out != nullptr) *out = 0;
  return 4;
}

int32_t MainBusReceiver::SetHostObject(IFunPlugin* host) {
  if (host == nullptr) return 1;
  host_ = host;
  return 0;
}
