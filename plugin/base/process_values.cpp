#include "plugin/base/process_values.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<HMODULE> g_module{nullptr};
std::atomic<MainBusCall> g_main_bus_call{nullptr};
std::atomic<WhitelistInstance*> g_whitelist_instance{nullptr};
// Reports reading the instance now. A reader counts itself before it loads the instance and
// takes its hold before it stops counting, so a release that has cleared the instance and
// then sees no reader knows that every report which took the object holds it. The reads are
// two atomic loads: that wait is short.
std::atomic<int> g_instance_readers{0};

// The innermost hold and release of this thread.
thread_local ReportHold* t_innermost_hold = nullptr;
thread_local const InstanceRelease* t_innermost_release = nullptr;

// Rounds of yielding before a wait sleeps between its looks: a reader is gone at once, a
// report within the time the host takes for its call.
constexpr int kYieldRounds = 1000;

template <typename Done>
void WaitUntil(Done done) {
  for (int round = 0; !done(); ++round) {
    if (round < kYieldRounds) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}
}  // namespace

HMODULE GetPluginModule() { return g_module.load(); }
void SetPluginModule(HMODULE module) { g_module.store(module); }

MainBusCall GetMainBusCall() { return g_main_bus_call.load(); }
void SetMainBusCallValue(MainBusCall call) {
  if (call != nullptr) g_main_bus_call.store(call);
}

ReportHold::ReportHold() : outer_(t_innermost_hold) {
  g_instance_readers.fetch_add(1);
  WhitelistInstance* const instance = g_whitelist_instance.load();
  if (instance != nullptr) {
    instance->reportHolds_.fetch_add(1);
    object_ = instance;
    held_ = true;
    target_.host = instance->ReportHost();
    target_.fun_index = instance->ReportFunctionIndex();
  }
  g_instance_readers.fetch_sub(1);
  t_innermost_hold = this;
}

ReportHold::~ReportHold() {
  t_innermost_hold = outer_;
  // The last use of the object: its release may free it from here on.
  if (object_ != nullptr) object_->reportHolds_.fetch_sub(1);
}

void SetWhitelistInstance(WhitelistInstance* instance) { g_whitelist_instance.store(instance); }

InstanceRelease::InstanceRelease(WhitelistInstance* instance) : outer_(t_innermost_release) {
  t_innermost_release = this;
  WhitelistInstance* expected = instance;
  g_whitelist_instance.compare_exchange_strong(expected, nullptr);
  // Even when a newer object is the instance, a report may have taken this one just before.
  WaitUntil([] { return g_instance_readers.load() == 0; });
  for (ReportHold* hold = t_innermost_hold; hold != nullptr; hold = hold->outer_) {
    if (hold->object_ == instance) {
      hold->object_ = nullptr;
      ++letGo_;
    }
  }
  // No new hold can be taken: the count only falls, to the holds let go.
  WaitUntil([&] { return instance->reportHolds_.load() == letGo_; });
}

InstanceRelease::~InstanceRelease() { t_innermost_release = outer_; }

bool InstanceRelease::UnderWayOnThisThread() { return t_innermost_release != nullptr; }
