#include "tests/support/test_host.h"

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/platform_testing.h"
#include "common/text_convert.h"
#include "tests/support/log_capture.h"

namespace edr_test {

std::string ToUtf8(const WideString& wide) { return WideToUtf8(wide); }
WideString FromUtf8(const std::string& utf8) { return BytesToWide(utf8, CP_UTF8); }

namespace {

void DebugListener(void*, const WCHAR* text) { HostRecorder::Get().AddDebugLine(text); }

}  // namespace

HostRecorder& HostRecorder::Get() {
  static HostRecorder recorder;
  return recorder;
}

int HostRecorder::MainBusCallFunction(int code, ...) {
  HostRecorder& self = Get();
  va_list arguments;
  va_start(arguments, code);
  int result = 0;
  if (code == kBusLogLevelQuery) {
    std::lock_guard<std::mutex> lock(self.mutex_);
    ++self.level_queries;
    result = self.level_answer;
  } else if (code == kBusLogLine) {
    HostLogLine line;
    line.module = static_cast<uint32_t>(va_arg(arguments, int));
    line.level = static_cast<uint32_t>(va_arg(arguments, int));
    const char* source = va_arg(arguments, const char*);
    line.source_file = source != nullptr ? source : "";
    line.line = va_arg(arguments, int);
    const WCHAR* format = va_arg(arguments, const WCHAR*);
    va_list* format_arguments = va_arg(arguments, va_list*);
    line.text = FormatWideV(format, *format_arguments);
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.host_lines_.push_back(line);
  } else if (code == kBusEventNotify) {
    Notification note;
    note.event = va_arg(arguments, int);
    note.max_code = va_arg(arguments, int);
    note.min_code = va_arg(arguments, int);
    note.message = va_arg(arguments, const WCHAR*);
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.notifications_.push_back(note);
    result = self.notify_result;
  }
  va_end(arguments);
  return result;
}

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

std::vector<WideString> HostRecorder::PluginMessages() { return PluginMessagesOf(DebugLines()); }

bool HostRecorder::HasMessage(const WideString& message) { return CountMessage(message) > 0; }

size_t HostRecorder::CountMessage(const WideString& message) {
  size_t count = 0;
  for (const WideString& line : PluginMessages()) count += line == message ? 1 : 0;
  return count;
}

void HostRecorder::AddDebugLine(const WCHAR* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  debug_lines_.emplace_back(text != nullptr ? text : WIDE(""));
}

void HostRecorder::AddHitReport(const HitReport& report) {
  std::lock_guard<std::mutex> lock(mutex_);
  hit_reports_.push_back(report);
}

int32_t RecordingHostObject::HandleFunCode(IFunParam* param) {
  HitReport report;
  if (param != nullptr) {
    // The base library's parameters are FunParam objects of the same definition.
    FunParam* fun_param = static_cast<FunParam*>(param);
    report.had_param = true;
    report.fun_code = fun_param->FunCode();
    report.has_fun_index = fun_param->HasFunIndex();
    report.fun_index = fun_param->FunIndex();
    report.plcId = fun_param->Param(WIDE("plcId"));
    if (const ParamElement* element = fun_param->FirstElement()) {
      report.first_element_name = element->Name();
      report.alarm_title = element->Attribute(WIDE("alarmTitle"));
      report.alarm_content = element->Attribute(WIDE("alarmContent"));
    }
  }
  HostRecorder::Get().AddHitReport(report);
  return 0;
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

  HostRecorder::Get().Reset();
  SetDebugOutputListener(&DebugListener, nullptr);
  SetExecutablePathForTesting(FromUtf8(JoinPath(agent_dir_, "edrhost")).c_str());
  plugin_module_ = LoadLibraryW(FromUtf8(plugin_path).c_str());
  if (plugin_module_ == nullptr) throw std::runtime_error("cannot load " + plugin_path);
}

TestHost::~TestHost() {
  WaitForRuns();
  FreeLibrary(plugin_module_);
  SetExecutablePathForTesting(nullptr);
  SetDebugOutputListener(nullptr, nullptr);
}

void* TestHost::Export(const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(plugin_module_, name));
}

IFunPlugin* TestHost::CreateFunPlugin(uint32_t id) {
  auto create = reinterpret_cast<CreateFunPluginFn>(Export("CreateFunPlugin"));
  return create != nullptr ? create(id) : nullptr;
}

TestHost::SendHitFn TestHost::SendBlackAndWhiteLog() {
  return reinterpret_cast<SendHitFn>(Export("SendBlackAndWhiteLog"));
}

IFunPlugin* TestHost::StartWhitelist() {
  CreateFunPlugin(kMainBusReceiverId)->SetMainBusCall(&HostRecorder::MainBusCallFunction);
  IFunPlugin* plugin = CreateFunPlugin(kWhitelistPluginId);
  if (plugin != nullptr) plugin->SetHostObject(&host_object_);
  return plugin;
}

int32_t TestHost::SendCode(IFunPlugin* plugin, uint32_t code) {
  FunParamPtr param = MakeCodeParam(code);
  return plugin->HandleFunCode(param.get());
}

int32_t TestHost::SendPolicy(IFunPlugin* plugin, const std::string& xml, uint16_t fun_index) {
  FunParamPtr param = MakePolicyParam(xml, fun_index);
  if (!param) throw std::runtime_error("malformed policy XML in a test");
  return plugin->HandleFunCode(param.get());
}

void TestHost::WaitForRuns() {
  while (GetLiveThreadCount() != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FunParamPtr MakePolicyParam(const std::string& xml, uint16_t fun_index) {
  std::string error;
  FunParamPtr param(FunParam::FromXml(xml, &error));
  if (param) {
    param->SetFunCode(0x10040101);
    param->SetFunIndex(fun_index);
  }
  return param;
}

FunParamPtr MakeCodeParam(uint32_t code) {
  FunParamPtr param(FunParam::Create());
  param->SetFunCode(code);
  return param;
}

}  // namespace edr_test
