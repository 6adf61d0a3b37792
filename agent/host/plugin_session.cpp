#include "agent/host/plugin_session.h"

#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <thread>

#include "agent/host/host_paths.h"
#include "agent/param/fun_param.h"
#include "agent/param/host_object_base.h"
#include "platform/platform_testing.h"
#include "common/text_convert.h"

namespace {

// The main-bus call is a plain function: it reaches the session's output through this.
HostOutput* g_output = nullptr;

int MainBusCallFunction(int code, ...) {
  va_list arguments;
  va_start(arguments, code);
  int result = 0;
  if (code == kBusLogLevelQuery) {
    va_arg(arguments, int);
    const uint32_t level = static_cast<uint32_t>(va_arg(arguments, int));
    result = g_output != nullptr && g_output->WantsLevel(level) ? 1 : 0;
  } else if (code == kBusLogLine) {
    const uint32_t module = static_cast<uint32_t>(va_arg(arguments, int));
    const uint32_t level = static_cast<uint32_t>(va_arg(arguments, int));
    va_arg(arguments, const char*);  // source file
    va_arg(arguments, int);          // line
    const WCHAR* format = va_arg(arguments, const WCHAR*);
    va_list* format_arguments = va_arg(arguments, va_list*);
    if (g_output != nullptr) {
      g_output->Log(module, level, WideToUtf8(FormatWideV(format, *format_arguments)));
    }
  } else if (code == kBusEventNotify) {
    const int event = va_arg(arguments, int);
    const int max_code = va_arg(arguments, int);
    const int min_code = va_arg(arguments, int);
    const WCHAR* message = va_arg(arguments, const WCHAR*);
    if (g_output != nullptr) {
      g_output->Notification(event, max_code, min_code, WideToUtf8(message));
    }
  }
  va_end(arguments);
  return result;
}

// The host object: prints every hit report handed to it.
class PrintingHostObject : public HostObjectBase {
 public:
  int32_t HandleFunCode(IFunParam* param) override {
    if (g_output == nullptr) return 0;
    if (param == nullptr) {
      g_output->Hit(false, 0, 0, "", "", "");
      return 0;
    }
    // The base library's parameters are FunParam objects.
    const FunParam* report = static_cast<FunParam*>(param);
    const ParamElement* element = report->FirstElement();
    g_output->Hit(true, report->FunCode(), report->FunIndex(),
                  WideToUtf8(report->Param(WIDE("plcId"))),
                  element != nullptr ? WideToUtf8(element->Attribute(WIDE("alarmTitle"))) : "",
                  element != nullptr ? WideToUtf8(element->Attribute(WIDE("alarmContent"))) : "");
    return 0;
  }
};

PrintingHostObject g_host_object;

}  // namespace

PluginSession::PluginSession(HostOutput* output) : output_(output) { g_output = output; }

PluginSession::~PluginSession() {
  if (plugin_ != nullptr) plugin_->Release();
  if (module_ != nullptr) FreeLibrary(module_);
  g_output = nullptr;
}

bool PluginSession::Load(const std::string& plugin_path, std::string* error) {
  plugin_path_ = host_paths::Absolute(plugin_path);
  module_ = LoadLibraryW(BytesToWide(plugin_path_, CP_UTF8).c_str());
  if (module_ == nullptr) {
    *error = "cannot load the plug-in library " + plugin_path;
    return false;
  }
  auto create = edr_platform::ProcAs<CreateFunPluginFn>(GetProcAddress(module_, "CreateFunPlugin"));
  if (create == nullptr) {
    *error = plugin_path + " has no CreateFunPlugin export";
    return false;
  }
  IFunPlugin* receiver = create(kMainBusReceiverId);
  plugin_ = create(kWhitelistPluginId);
  if (receiver == nullptr || plugin_ == nullptr) {
    *error = plugin_path + " gave no plug-in objects";
    return false;
  }
  receiver->SetMainBusCall(&MainBusCallFunction);
  plugin_->SetHostObject(&g_host_object);
  return true;
}

int32_t PluginSession::SendCode(uint32_t code) {
  FunParamPtr param(FunParam::Create());
  if (!param) return -1;
  param->SetFunCode(code);
  return plugin_->HandleFunCode(param.get());
}

int32_t PluginSession::SendPolicy(FunParam* policy) {
  policy->SetFunCode(0x10040101);
  policy->SetFunIndex(next_fun_index_++);
  return plugin_->HandleFunCode(policy);
}

int PluginSession::SendHit(const std::string& plcId, const std::string& title,
                           const std::string& text) {
  using SendFn = unsigned char (*)(const char*, const char*, const char*);
  auto send = edr_platform::ProcAs<SendFn>(GetProcAddress(module_, "SendBlackAndWhiteLog"));
  return send != nullptr ? send(plcId.c_str(), title.c_str(), text.c_str()) : -1;
}

void PluginSession::WaitForRun() {
  while (GetLiveThreadCount() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string PluginSession::PluginFolder() const {
  const size_t slash = host_paths::LastSeparator(plugin_path_);
  return slash == std::string::npos ? std::string("./") : plugin_path_.substr(0, slash + 1);
}
