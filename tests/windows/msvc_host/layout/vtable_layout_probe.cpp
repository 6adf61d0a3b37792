// Compiled by clang for the Microsoft ABI with -fdump-vtable-layouts, never linked: the dump
// shows the slot that a host built with Microsoft's compiler gives each operation of the
// interfaces, which check_vtable_layout.sh compares with the binding order.
#include "interfaces/host_interfaces.h"

// The whitelist object as a framework would declare it, with a virtual destructor between the
// fifteen operations and QueryById: the Microsoft ABI gives that destructor one slot, 15, the
// slot that IEDRWhitelist declares as DeletingDestructor.
class FrameworkWhitelist : public IFunPlugin {
 public:
  virtual ~FrameworkWhitelist();
  virtual int32_t QueryById(uint32_t id, void** out) = 0;
};

// Calls through each interface, so that the compiler lays out every table.
void* UseEveryInterface(IEDRWhitelist* whitelist, FrameworkWhitelist* framework, IFunParam* param,
                        IParamElement* element) {
  param->Release();
  element->FirstChild();
  whitelist->QueryById(kWhitelistPluginId, nullptr);
  framework->QueryById(kWhitelistPluginId, nullptr);
  delete framework;
  return whitelist->DeletingDestructor(kDeleteObjectMemory);
}
