// The object-model templates behind both plug-in classes: the object part (status word,
// tag, reference count, host object) and the plug-in part of the host's interface.
#ifndef EDR_PLUGIN_SHELL_PLUGIN_OBJECT_IMPL_H_
#define EDR_PLUGIN_SHELL_PLUGIN_OBJECT_IMPL_H_

#include <atomic>

#include "interfaces/host_interfaces.h"
#include "platform/win_api.h"
#include "plugin/base/process_values.h"

// T::OnLastRelease() decides what the last Release does: a heap object deletes itself, a
// static one does nothing.
template <typename T, typename Interface>
class CQamObjectImpl : public Interface {
 public:
  void SetTag(int32_t tag) override { tag_ = tag; }
  int32_t GetTag() override { return tag_; }
  int32_t AddRef() override { return InterlockedIncrement(&refCount_); }
  int32_t SpareOpA() override { return 0; }
  void FinalRelease() override {}
  int32_t Release() override {
    const LONG count = InterlockedDecrement(&refCount_);
    if (count == 0) {
      this->FinalRelease();
      static_cast<T*>(this)->OnLastRelease();
    }
    return count;
  }
  int32_t GetStatusWord() override { return statusWord_; }

  // The host object that the host gave this object; read by other threads too.
  IFunPlugin* HostObject() const { return hostObject_.load(); }

 protected:
  CQamObjectImpl() = default;
  ~CQamObjectImpl() = default;

  int32_t statusWord_ = 0;
  int32_t tag_ = -1;
  LONG volatile refCount_ = 1;
  std::atomic<IFunPlugin*> hostObject_{nullptr};
};

template <typename T, typename Base>
class IFunPluginImpl : public Base {
 public:
  // One main-bus call for the library, whichever object receives it.
  void SetMainBusCall(MainBusCall call) override { SetMainBusCallValue(call); }
  int32_t SpareOpB(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  void SpareOpC(int32_t, int32_t, int32_t, int32_t) override {}
  void SpareOpD(int32_t, int32_t) override {}
  int32_t SpareOpE(int32_t, int32_t* out) override {
    if (out != nullptr) *out = 0;
    return 4;
  }
  int32_t SetHostObject(IFunPlugin* host) override {
    if (host == nullptr) return 1;
    this->hostObject_.store(host);
    return 0;
  }
  int32_t HandleFunCode(IFunParam*) override { return 0; }
  int32_t SpareOpF(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }

 protected:
  IFunPluginImpl() = default;
  ~IFunPluginImpl() = default;
};

#endif  // EDR_PLUGIN_SHELL_PLUGIN_OBJECT_IMPL_H_
