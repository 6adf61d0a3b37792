// The base library's main-bus receiver: the object a loader hands its main-bus call to.
#ifndef EDR_AGENT_BASELIB_MAIN_BUS_RECEIVER_H_
#define EDR_AGENT_BASELIB_MAIN_BUS_RECEIVER_H_

#include <atomic>
#include <cstdint>

#include "interfaces/host_interfaces.h"

// One static object for the library's lifetime: its count goes up and down with its holders
// but never destroys it. Every operation may be called from any thread.
class MainBusReceiver final : public IFunPlugin {
 public:
  static MainBusReceiver& Instance();

  void SetTag(int32_t tag) override { tag_ = tag; }
  int32_t GetTag() override { return tag_; }
  int32_t AddRef() override { return ++references_; }
  int32_t SpareOpA() override { return 0; }
  void FinalRelease() override {}
  // Never destroys: the object is static.
  int32_t Release() override { return --references_; }
  int32_t GetStatusWord() override { return 0; }

  // Keeps a non-null call; null changes nothing.
  void SetMainBusCall(MainBusCall call) override;
  int32_t SpareOpB(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SpareOpC(int32_t, int32_t, int32_t, int32_t) override {}
  void SpareOpD(int32_t, int32_t) override {}
  int32_t SpareOpE(int32_t, int32_t* out) override;
  // Null: 1. Otherwise the host object is kept (it must outlive the library) and 0.
  int32_t SetHostObject(IFunPlugin* host) override;
  // The receiver handles no function codes of its own: 0 for every parameter.
  int32_t HandleFunCode(IFunParam*) override { return 0; }
  int32_t SpareOpF(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

  MainBusCall ReceivedMainBusCall() const { return main_bus_call_; }
  IFunPlugin* HostObject() const { return host_; }

 private:
  MainBusReceiver() = default;

  std::atomic<int32_t> tag_{0};
  std::atomic<int32_t> references_{1};
  std::atomic<MainBusCall> main_bus_call_{nullptr};
  std::atomic<IFunPlugin*> host_{nullptr};
};

#endif  // EDR_AGENT_BASELIB_MAIN_BUS_RECEIVER_H_
