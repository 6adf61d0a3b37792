// The reference host: what any program needs to host the whitelist plug-in as the agent's
// framework does. It loads the library, hands the main-bus receiver the host's main-bus
// call and the whitelist object a host object, and turns everything the plug-in sends back
// (log lines, notifications, hit reports) into events for the program to show or record.
// edrhost and the tests both host the plug-in through it.
#ifndef EDR_AGENT_HOST_REFERENCE_HOST_H_
#define EDR_AGENT_HOST_REFERENCE_HOST_H_

#include <chrono>
#include <cstdint>
#include <string>

#include "agent/param/fun_param.h"
#include "agent/param/host_object_base.h"
#include "interfaces/function_codes.h"
#include "interfaces/host_interfaces.h"
#include "text/wide_string.h"

// One line the plug-in sends to the host's log.
struct HostLogLine {
  uint32_t module = 0;
  uint32_t level = 0;
  std::string source_file;
  int line = 0;
  WideString text;
};

// One event the plug-in announces on the main bus.
struct HostNotification {
  int event = 0;
  int max_code = 0;
  int min_code = 0;
  WideString message;
};

// What the host object received through HandleFunCode.
struct HostHitReport {
  bool had_param = false;
  uint32_t fun_code = 0;
  bool has_fun_index = false;
  uint16_t fun_index = 0;
  WideString plcId;
  WideString first_element_name;
  WideString alarm_title;
  WideString alarm_content;
};

// Where the host sends what the plug-in hands it; called from any of the plug-in's threads.
class HostEvents {
 public:
  virtual ~HostEvents() = default;
  // Whether the host wants log lines of this module and level.
  virtual bool WantsLine(uint32_t module, uint32_t level) = 0;
  virtual void LogLine(const HostLogLine& line) = 0;
  // The main-bus call's result for the notification: 0 accepts it.
  virtual int Notify(const HostNotification& notification) = 0;
  virtual void Hit(const HostHitReport& report) = 0;
};

// The host's main-bus call. It is a plain function, so there is one receiver of its events
// per process: the one set last (none: every call is answered 0 and dropped).
void SetHostEvents(HostEvents* events);
int HostMainBusCall(int code, ...);

// The host object: each parameter handed to its HandleFunCode becomes a hit report event.
class ReportingHostObject : public HostObjectBase {
 public:
  int32_t HandleFunCode(IFunParam* param) override;
};

// The plug-in library, loaded while the object lives.
class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  enum class LoadResult { kLoaded, kNotLoadable, kNoCreateFunPlugin };
  LoadResult Load(const WideString& path);
  // Frees the library now (the destructor does it otherwise).
  void Unload();

  void* Export(const char* name) const;
  // Null when the library has no such export or no such object.
  IFunPlugin* CreateFunPlugin(uint32_t id) const;
  using SendHitFn = unsigned char (*)(const char*, const char*, const char*);
  SendHitFn SendBlackAndWhiteLog() const;

  // The framework's start-up: the main-bus receiver is created and gets HostMainBusCall, then
  // a new whitelist object is created and gets `host_object`, so that every line the plug-in
  // logs, its constructor's too, reaches the host. Null when either object cannot be had.
  IFunPlugin* StartWhitelist(IFunPlugin* host_object) const;

 private:
  HMODULE module_ = nullptr;
};

// Function-code parameters as the framework hands them to the plug-in.
FunParamPtr MakeCodeParam(uint32_t code);
// Null when `xml` is not a policy that FunParam can read; `error` tells why.
FunParamPtr MakePolicyParam(const std::string& xml, uint16_t fun_index, std::string* error);

// Waits until every thread the plug-in started has ended, for `limit` at most. False when one
// was still running at the end of it: a run that never ends is told, not waited for for ever.
// The default is far beyond the longest run of a policy of the largest benchmark's size.
constexpr std::chrono::milliseconds kPluginRunsWaitLimit{120000};
bool WaitForPluginRuns(std::chrono::milliseconds limit = kPluginRunsWaitLimit);

#endif  // EDR_AGENT_HOST_REFERENCE_HOST_H_
