#include "agent/host/reference_host.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <thread>

#include "platform/platform_host.h"

namespace {

// Atomic because the plug-in's threads read it while the program may set or clear it. It does not
// own the receiver, which must outlive the calls made through it.
std::atomic<HostEvents*> g_events{nullptr};

}  // namespace

void SetHostEvents(HostEvents* events) { g_events.store(events); }

int HostMainBusCall(int code, ...) {
  // Loaded once, so a whole call is served by one receiver even if SetHostEvents changes it
  // meanwhile.
  HostEvents* const events = g_events.load();
  if (events == nullptr) return 0;
  va_list arguments;
  va_start(arguments, code);
  // Stays 0 for a log line and for a code not handled below.
  int result = 0;
  if (code == kBusLogLevelQuery) {
    // Variadic arguments carry no types, so each branch must read them in the order and with the
    // types the plug-in passed.
    const uint32_t module = static_cast<uint32_t>(va_arg(arguments, int));
    const uint32_t level = static_cast<uint32_t>(va_arg(arguments, int));
    result = events->WantsLine(module, level) ? 1 : 0;
  } else if (code == kBusLogLine) {
    HostLogLine line;
    line.module = static_cast<uint32_t>(va_arg(arguments, int));
    line.level = static_cast<uint32_t>(va_arg(arguments, int));
    const char* const source = va_arg(arguments, const char*);
    line.source_file = source != nullptr ? source : "";
    line.line = va_arg(arguments, int);
    const WCHAR* const format = va_arg(arguments, const WCHAR*);
    // The format's arguments arrive as a pointer to the caller's va_list, usable only during this
    // call, so the text is built before the line is handed on.
    va_list* const format_arguments = va_arg(arguments, va_list*);
    line.text = FormatWideV(format, *format_arguments);
    events->LogLine(line);
  } else if (code == kBusEventNotify) {
    HostNotification notification;
    notification.event = va_arg(arguments, int);
    notification.max_code = va_arg(arguments, int);
    notification.min_code = va_arg(arguments, int);
    const WCHAR* const message = va_arg(arguments, const WCHAR*);
    notification.message = message != nullptr ? message : WIDE("");
    result = events->Notify(notification);
  }
  va_end(arguments);
  return result;
}

int32_t ReportingHostObject::HandleFunCode(IFunParam* param) {
  // A null parameter is still reported, with had_param false and the other fields at their
  // defaults.
  HostHitReport report;
  if (param != nullptr) {
    // The base library's parameters are FunParam objects of the same definition.
    const FunParam* const fun_param = static_cast<FunParam*>(param);
    report.had_param = true;
    report.fun_code = fun_param->FunCode();
    report.has_fun_index = fun_param->HasFunIndex();
    report.fun_index = fun_param->FunIndex();
    report.plcId = fun_param->Param(WIDE("plcId"));
    // Only the first element is read. Without one, its name and the alarm texts stay empty, while
    // plcId comes from the parameter itself.
    if (const ParamElement* element = fun_param->FirstElement()) {
      report.first_element_name = element->Name();
      report.alarm_title = element->Attribute(WIDE("alarmTitle"));
      report.alarm_content = element->Attribute(WIDE("alarmContent"));
    }
  }
  if (HostEvents* const events = g_events.load()) events->Hit(report);
  return 0;
}

PluginLibrary::~PluginLibrary() { Unload(); }

void PluginLibrary::Unload() {
  if (module_ != nullptr) FreeLibrary(module_);
  // Nulled so that the destructor does not free the library again after an explicit Unload.
  module_ = nullptr;
}

PluginLibrary::LoadResult PluginLibrary::Load(const WideString& path) {
  module_ = LoadLibraryW(path.c_str());
  if (module_ == nullptr) return LoadResult::kNotLoadable;
  // The library stays loaded in this case too, until Unload or the destructor frees it.
  if (Export("CreateFunPlugin") == nullptr) return LoadResult::kNoCreateFunPlugin;
  return LoadResult::kLoaded;
}

void* PluginLibrary::Export(const char* name) const {
  return module_ != nullptr ? reinterpret_cast<void*>(GetProcAddress(module_, name)) : nullptr;
}

IFunPlugin* PluginLibrary::CreateFunPlugin(uint32_t id) const {
  auto create = edr_platform::ProcAs<CreateFunPluginFn>(
      module_ != nullptr ? GetProcAddress(module_, "CreateFunPlugin") : nullptr);
  return create != nullptr ? create(id) : nullptr;
}

PluginLibrary::SendHitFn PluginLibrary::SendBlackAndWhiteLog() const {
  return edr_platform::ProcAs<SendHitFn>(
      module_ != nullptr ? GetProcAddress(module_, "SendBlackAndWhiteLog") : nullptr);
}

IFunPlugin* PluginLibrary::StartWhitelist(IFunPlugin* host_object) const {
  // The main-bus call first: the whitelist object logs from its constructor on, and a line
  // logged before the plug-in has the call reaches the debugger output only.
  IFunPlugin* const receiver = CreateFunPlugin(kMainBusReceiverId);
  if (receiver == nullptr) return nullptr;
  receiver->SetMainBusCall(&HostMainBusCall);
  IFunPlugin* const plugin = CreateFunPlugin(kWhitelistPluginId);
  if (plugin == nullptr) return nullptr;
  plugin->SetHostObject(host_object);
  return plugin;
}

FunParamPtr MakeCodeParam(uint32_t code) {
  FunParamPtr param(FunParam::Create());
  // A failed Create is passed on as null, which SendCode turns into -1.
  if (param) param->SetFunCode(code);
  return param;
}

FunParamPtr MakePolicyParam(const std::string& xml, uint16_t fun_index, std::string* error) {
  FunParamPtr param(FunParam::FromXml(xml, error));
  if (param) {
    param->SetFunCode(kFunCodePolicy);
    // PluginSession::SendPolicy overwrites this index with its own count.
    param->SetFunIndex(fun_index);
  }
  return param;
}

bool WaitForPluginRuns(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The count is checked before the deadline, so with no live threads even a limit of zero gives
  // true.
  while (GetLiveThreadCount() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}
