// A test host: an agent folder of its own in a temporary directory, holding copies of the
// built plug-in, store and base libraries, and a host that loads the plug-in from there the
// way the agent's framework does, recording every log line, notification and hit report.
#ifndef EDR_TESTS_SUPPORT_TEST_HOST_H_
#define EDR_TESTS_SUPPORT_TEST_HOST_H_

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "agent/host/reference_host.h"
#include "agent/param/fun_param.h"
#include "interfaces/host_interfaces.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_platform.h"
#include "text/wide_string.h"

namespace edr_test {

std::string ToUtf8(const WideString& wide);
WideString FromUtf8(const std::string& utf8);

using HostLogLine = ::HostLogLine;
using HitReport = HostHitReport;
using Notification = HostNotification;
using RecordingHostObject = ReportingHostObject;

// The reference host's events of the process, recorded, with the debugger output.
class HostRecorder : public HostEvents {
 public:
  // The one recorder; the reference host's events go to it from its first use on.
  static HostRecorder& Get();

  void Reset();
  std::vector<WideString> DebugLines();
  std::vector<HostLogLine> HostLines();
  std::vector<Notification> Notifications();
  std::vector<HitReport> HitReports();
  // Debug lines that start with "EDRWhitelist:", with that prefix cut off.
  std::vector<WideString> PluginMessages();
  bool HasMessage(const WideString& message);
  size_t CountMessage(const WideString& message);

  // What the host answers to the level query (non-zero: send the line).
  int level_answer = 1;
  // What the host answers to a notification.
  int notify_result = 0;
  // Level queries seen.
  int level_queries = 0;

  void AddDebugLine(const WCHAR* text);

  bool WantsLine(uint32_t module, uint32_t level) override;
  void LogLine(const HostLogLine& line) override;
  int Notify(const HostNotification& notification) override;
  void Hit(const HostHitReport& report) override;

 private:
  std::mutex mutex_;
  std::vector<WideString> debug_lines_;
  std::vector<HostLogLine> host_lines_;
  std::vector<Notification> notifications_;
  std::vector<HitReport> hit_reports_;
};

struct AgentFolderOptions {
  bool with_store_library = true;
  bool with_base_library = true;
};

// An agent folder: <tmp>/agent/edrhost (the executable path the platform reports),
// edrtelmStore.dll and telmBase.dll beside it, and plugins/ with the plug-in library, hosted
// by the reference host.
class TestHost {
 public:
  explicit TestHost(AgentFolderOptions options = AgentFolderOptions());
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  const std::string& agent_dir() const { return agent_dir_; }
  std::string plugin_dir() const { return JoinPath(agent_dir_, "plugins"); }
  std::string database_path() const { return JoinPath(agent_dir_, "WhiteList.dat"); }
  std::string LocalPolicyPath(const std::string& plcId) const {
    return JoinPath(plugin_dir(), "TrustFile_" + plcId + ".xml");
  }

  // The plug-in library's exports, loaded from the agent folder's copy.
  IFunPlugin* CreateFunPlugin(uint32_t id) { return library_.CreateFunPlugin(id); }
  using SendHitFn = PluginLibrary::SendHitFn;
  SendHitFn SendBlackAndWhiteLog() { return library_.SendBlackAndWhiteLog(); }
  void* Export(const char* name) { return library_.Export(name); }

  // Main-bus receiver given the reference host's main-bus call, a new whitelist object given
  // the host object: the framework's start-up.
  IFunPlugin* StartWhitelist() { return library_.StartWhitelist(&host_object_); }

  // Delivers one function code; the parameter is released afterwards.
  int32_t SendCode(IFunPlugin* plugin, uint32_t code);
  // Delivers a policy built from XML text with the given function index.
  int32_t SendPolicy(IFunPlugin* plugin, const std::string& xml, uint16_t fun_index = 7);
  // Waits until every worker thread the plug-in started has ended; a run still going at the
  // limit of WaitForPluginRuns fails the test (false).
  bool WaitForRuns();

  RecordingHostObject& host_object() { return host_object_; }
  HostRecorder& recorder() { return HostRecorder::Get(); }

 private:
  TempDir temp_;
  std::string agent_dir_;
  PluginLibrary library_;
  RecordingHostObject host_object_;
};

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_TEST_HOST_H_
