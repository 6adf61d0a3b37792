// The three process-wide values of the plug-in library, and the hit reports' holds on the
// whitelist instance. Each value is one pointer-sized atomic value: written and read from any
// thread, without a lock.
#ifndef EDR_PLUGIN_BASE_PROCESS_VALUES_H_
#define EDR_PLUGIN_BASE_PROCESS_VALUES_H_

#include <atomic>
#include <cstdint>

#include "interfaces/host_interfaces.h"
#include "platform/win_api.h"

// What the hit-log export needs of the newest whitelist plug-in object: its host object
// (null until the host hands one over) and the function index of its last policy.
class WhitelistInstance {
 public:
  virtual IFunPlugin* ReportHost() const = 0;
  virtual uint16_t ReportFunctionIndex() const = 0;

 protected:
  WhitelistInstance() = default;
  ~WhitelistInstance() = default;

 private:
  friend class ReportHold;
  friend class InstanceRelease;
  // The hit reports that hold this object (ReportHold).
  std::atomic<int> reportHolds_{0};
};

// The library's own module handle; null while the library is not attached.
HMODULE GetPluginModule();
void SetPluginModule(HMODULE module);

// The host's main-bus call; null until a host hands one over, never cleared.
MainBusCall GetMainBusCall();
// A null call changes nothing.
void SetMainBusCallValue(MainBusCall call);

// What a hit report takes from the newest whitelist plug-in object.
struct ReportTarget {
  IFunPlugin* host = nullptr;
  uint16_t fun_index = 0;
};

// A hit report's hold on the newest whitelist object, from the read of its report target to
// the report's end, its call of the host object included. The object's release waits for
// every hold on it, so that once the final Release has returned no report is inside the host
// object that the object was given, and none can enter it; a framework may then delete its
// host object. Holds of one thread nest, in the order of its frames.
class ReportHold {
 public:
  // Takes the newest whitelist object, if there is one.
  ReportHold();
  ~ReportHold();
  ReportHold(const ReportHold&) = delete;
  ReportHold& operator=(const ReportHold&) = delete;

  // False when there was no whitelist object; the target is then empty.
  bool held() const { return held_; }
  const ReportTarget& target() const { return target_; }

 private:
  friend class InstanceRelease;
  // Null when there was none, or once its release on this thread has let it go.
  WhitelistInstance* object_ = nullptr;
  bool held_ = false;
  ReportTarget target_;
  // The hold this thread had when this one was taken.
  ReportHold* outer_ = nullptr;
};

// The newest whitelist plug-in object becomes the instance.
void SetWhitelistInstance(WhitelistInstance* instance);

// The release of a whitelist object, for as long as its destruction runs, which it opens. It
// clears the instance while that is this object, in one atomic step (a newer object stays the
// instance), and waits until no report of another thread holds the object. A hold of the
// releasing thread itself (the host released the object from inside a report's call of the
// host object) could never end while the release waits: it lets that hold go instead, and
// that report goes on without the object.
class InstanceRelease {
 public:
  explicit InstanceRelease(WhitelistInstance* instance);
  ~InstanceRelease();
  InstanceRelease(const InstanceRelease&) = delete;
  InstanceRelease& operator=(const InstanceRelease&) = delete;

  // The holds of the releasing thread that the release let go.
  int LetGoHolds() const { return letGo_; }
  // Whether the calling thread is inside the release of a whitelist object.
  static bool UnderWayOnThisThread();

 private:
  int letGo_ = 0;
  // The release this thread was inside when this one began.
  const InstanceRelease* outer_ = nullptr;
};

#endif  // EDR_PLUGIN_BASE_PROCESS_VALUES_H_
