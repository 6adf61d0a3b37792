/*
 * Builds the one receiver when Instance is first called.
 */
#include "plugin/shell/set_main_bus_call.h"

CSetMainBusCall& CSetMainBusCall::Instance() {
  static CSetMainBusCall receiver;
  return receiver;
}
