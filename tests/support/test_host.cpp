#include "tests/support/test_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/platform_testing.h"
#include "tests/support/log_capture.h"
#include "text/text_convert.h"

namespace edr_test {

std::string ToUtf8(const WideString& wide) { return WideToUtf8(wide); }
WideString FromUtf8(const std::string& utf8) { return BytesToWide(utf8, CP_UTF8); }

namespace {

void DebugListener(void*, const WCHAR* text) { HostRecorder::Get().AddDebugLine(text); }

}  // namespace

HostRecorder& HostRecorder::Get() {
  // A function-local static is initialized once even when threads race here, so the events are
  // registered a single time.
  static HostRecorder* const recorder = [] {
    auto* created = new HostRecorder();  // never destroyed: plug-in threads may still report
    SetHostEvents(created);
    return created;
  }();
  return *recorder;
}

bool HostRecorder::WantsLine(uint32_t, uint32_t) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted before the answer, so queries answered with 0 are included although the host was told
  // not to send the line.
  ++level_queries;
  return level_answer != 0;
}

void HostRecorder::LogLine(const HostLogLine& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  host_lines_.push_back(line);
}

int HostRecorder::Notify(const HostNotification& notification) {
  std::lock_guard<std::mutex> lock(mutex_);
  notifications_.push_back(notification);
  return notify_result;
}

void HostRecorder::Hit(const HostHitReport& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  hit_reports_.push_back(report);
}

// Restores the configured answers as well as clearing the records. The TestHost constructor calls
// this, so a test sets level_answer or notify_result after creating its host.
void HostRecorder::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  debug_lines_.clear();
  host_lines_.clear();
  notifications_.clear();
  hit_reports_.clear();
  level_answer = 1;
  notify_result = 0;
  level_queries = 0;
}

std::vector<WideString> HostRecorder::DebugLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The getters return a copy made under the lock, so a test can walk it while threads go on
  // adding lines.
  return debug_lines_;
}
std::vector<HostLogLine> HostRecorder::HostLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return host_lines_;
}
std::vector<Notification> HostRecorder::Notifications() {
  std::lock_guard<std::mutex> lock(mutex_);
  return notifications_;
}
std::vector<HitReport> HostRecorder::HitReports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return hit_reports_;
}

// Takes no lock itself: DebugLines locks and releases mutex_, which is not recursive, so holding
// it here would deadlock. HasMessage and CountMessage rely on the same.
std::vector<WideString> HostRecorder::PluginMessages() { return PluginMessagesOf(DebugLines()); }

bool HostRecorder::HasMessage(const WideString& message) { return CountMessage(message) > 0; }

size_t HostRecorder::CountMessage(const WideString& message) {
  size_t count = 0;
  // The whole message must match: among "a", "ab", "a", the message "a" counts 2.
  for (const WideString& line : PluginMessages()) count += line == message ? 1 : 0;
  return count;
}

void HostRecorder::AddDebugLine(const WCHAR* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A string cannot be built from a null pointer, so null text is recorded as an empty line.
  debug_lines_.emplace_back(text != nullptr ? text : WIDE(""));
}

// ---------------------------------------------------------------------------------------------

TestHost::TestHost(AgentFolderOptions options) {
  agent_dir_ = temp_.Join("agent");
  std::filesystem::create_directory(agent_dir_);
  std::filesystem::create_directory(plugin_dir());
  if (options.with_store_library) {
    CopyFile(EDR_STORE_LIBRARY_PATH, JoinPath(agent_dir_, "edrtelmStore.dll"));
  }
  if (options.with_base_library)
    CopyFile(EDR_BASE_LIBRARY_PATH, JoinPath(agent_dir_, "telmBase.dll"));
  const std::string plugin_path = JoinPath(plugin_dir(), kPluginFileName);
  CopyFile(EDR_PLUGIN_LIBRARY_PATH, plugin_path);

  // Reset and listener come before the load, so lines written during loading are kept and none
  // from an earlier host remain.
  HostRecorder::Get().Reset();
  SetDebugOutputListener(&DebugListener, nullptr);
  SetExecutablePathForTesting(FromUtf8(JoinPath(agent_dir_, "edrhost")).c_str());
  if (library_.Load(FromUtf8(plugin_path)) != PluginLibrary::LoadResult::kLoaded) {
    throw std::runtime_error("cannot load " + plugin_path);
  }
}

bool TestHost::WaitForRuns() {
  if (WaitForPluginRuns()) return true;
  ADD_FAILURE() << "a run of the plug-in has not ended within "
                << kPluginRunsWaitLimit.count() / 1000 << " s";
  return false;
}

TestHost::~TestHost() {
  // Unloading the library under a run that goes on would take its code away from under it:
  // the test has failed already, and its process ends here.
  if (!WaitForRuns()) std::_Exit(1);
  // The folder outlives this step: temp_ is the first member, hence destroyed last, after the
  // library has been released.
  library_.Unload();
  SetExecutablePathForTesting(nullptr);
  SetDebugOutputListener(nullptr, nullptr);
}

int32_t TestHost::SendCode(IFunPlugin* plugin, uint32_t code) {
  FunParamPtr param = MakeCodeParam(code);
  return plugin->HandleFunCode(param.get());
}

int32_t TestHost::SendPolicy(IFunPlugin* plugin, const std::string& xml, uint16_t fun_index) {
  std::string error;
  FunParamPtr param = MakePolicyParam(xml, fun_index, &error);
  // No parameter means the XML was not accepted. Throwing keeps a mistake in the test's data apart
  // from a result code of the plug-in.
  if (!param) throw std::runtime_error("malformed policy XML in a test: " + error);
  return plugin->HandleFunCode(param.get());
}

}  // namespace edr_test
