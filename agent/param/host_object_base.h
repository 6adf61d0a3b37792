// The base of a host object: the IFunPlugin that a host hands the plug-in with
// SetHostObject and through which hit reports come back. A host object lives as long as the
// host; its operations other than HandleFunCode have fixed answers.
#ifndef EDR_AGENT_PARAM_HOST_OBJECT_BASE_H_
#define EDR_AGENT_PARAM_HOST_OBJECT_BASE_H_

#include "interfaces/host_interfaces.h"

class HostObjectBase : public IFunPlugin {
 public:
  void SetTag(int32_t) override {}
  int32_t GetTag() override { return 0; }
  // Not reference counted: the host owns it.
  int32_t AddRef() override { return 1; }
  int32_t SpareOpA() override { return 0; }
  void FinalRelease() override {}
  int32_t Release() override { return 1; }
  int32_t GetStatusWord() override { return 0; }
  void SetMainBusCall(MainBusCall) override {}
  int32_t SpareOpB(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SpareOpC(int32_t, int32_t, int32_t, int32_t) override {}
  void SpareOpD(int32_t, int32_t) override {}
  int32_t SpareOpE(int32_t, int32_t*) override { return 0; }
  int32_t SetHostObject(IFunPlugin*) override { return 0; }
  // Receives a report; `param` may be null and is not kept.
  int32_t HandleFunCode(IFunParam* param) override = 0;
  int32_t SpareOpF(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

 protected:
  ~HostObjectBase() = default;
};

#endif  // EDR_AGENT_PARAM_HOST_OBJECT_BASE_H_
