#include "agent/host/plugin_session.h"

#include <atomic>
#include <iostream>

#include "agent/host/glosses.h"
#include "agent/host/host_platform.h"
#include "text/text_convert.h"

// The reference host's events, printed.
class PrintedEvents : public HostEvents {
 public:
  explicit PrintedEvents(HostOutput* output) : output_(output) {}

  // A failure is always asked for, even below --min-level, so that the exit status tells it.
  bool WantsLine(uint32_t, uint32_t level) override {
    return output_->WantsLevel(level) || IsFailureLevel(level);
  }
  void LogLine(const HostLogLine& line) override {
    // The flag is set ahead of the output's level filter, so a failure that is not printed still
    // counts.
    if (IsFailureLevel(line.level)) failure_logged_.store(true);
    if (output_->WantsLevel(line.level)) {
      output_->Log(line.module, line.level, WideToUtf8(line.text));
    }
  }
  bool FailureLogged() const { return failure_logged_.load(); }
  int Notify(const HostNotification& notification) override {
    output_->Notification(notification.event, notification.max_code, notification.min_code,
                          WideToUtf8(notification.message));
    return 0;
  }
  void Hit(const HostHitReport& report) override {
    output_->Hit(report.had_param, report.fun_code, report.fun_index, WideToUtf8(report.plcId),
                 WideToUtf8(report.alarm_title), WideToUtf8(report.alarm_content));
  }

 private:
  HostOutput* output_;
  std::atomic<bool> failure_logged_{false};  // the plug-in's worker logs too
};

PluginSession::PluginSession(HostOutput* output) : events_(new PrintedEvents(output)) {
  SetHostEvents(events_.get());
}

PluginSession::~PluginSession() {
  // Closing comes first because lines logged during Release still reach events_. The receiver is
  // then cleared before events_ is destroyed with the other members.
  Close();
  SetHostEvents(nullptr);
}

void PluginSession::Close() {
  // The object's code lives in the library, so it is released before the library is unloaded. With
  // both pointers null afterwards, a second call, such as the destructor's, does nothing.
  if (plugin_ != nullptr) plugin_->Release();
  plugin_ = nullptr;
  library_.reset();
}

bool PluginSession::Load(const std::string& plugin_path, std::string* error) {
  plugin_path_ = host_paths::Absolute(plugin_path);
  library_.reset(new PluginLibrary());
  switch (library_->Load(BytesToWide(plugin_path_, CP_UTF8))) {
    case PluginLibrary::LoadResult::kLoaded:
      break;
    case PluginLibrary::LoadResult::kNotLoadable:
      *error = "cannot load the plug-in library " + plugin_path + ": " +
               host_platform::LastLoadFailure();
      return false;
    case PluginLibrary::LoadResult::kNoCreateFunPlugin:
      *error = plugin_path + " has no CreateFunPlugin export";
      return false;
  }
  plugin_ = library_->StartWhitelist(&host_object_);
  if (plugin_ == nullptr) {
    *error = plugin_path + " gave no plug-in objects";
    return false;
  }
  return true;
}

int32_t PluginSession::SendCode(uint32_t code) {
  FunParamPtr param = MakeCodeParam(code);
  if (!param) return -1;
  return plugin_->HandleFunCode(param.get());
}

int32_t PluginSession::SendPolicy(FunParam* policy) {
  policy->SetFunCode(kFunCodePolicy);
  // Replaces an index the parameter already had. The first policy gets 1, the second 2, whatever
  // HandleFunCode returns; after 65535 the 16-bit counter wraps to 0.
  policy->SetFunIndex(next_fun_index_++);
  return plugin_->HandleFunCode(policy);
}

int PluginSession::SendHit(const std::string& plcId, const std::string& title,
                           const std::string& text) {
  const PluginLibrary::SendHitFn send = library_->SendBlackAndWhiteLog();
  // The export returns an unsigned char, 0 to 255, so -1 can only mean that no export was found.
  return send != nullptr ? send(plcId.c_str(), title.c_str(), text.c_str()) : -1;
}

void PluginSession::WaitForRun() {
  if (WaitForPluginRuns()) return;
  std::cerr << "edrhost: the plug-in's policy run has not ended after "
            << kPluginRunsWaitLimit.count() / 1000 << " s; going on without waiting for it\n";
}

bool PluginSession::FailureLogged() const { return events_->FailureLogged(); }

std::string PluginSession::PluginFolder() const { return PluginFolderOf(plugin_path_); }

std::string PluginFolderOf(const std::string& plugin_path) {
  const std::string path = host_paths::Absolute(plugin_path);
  const size_t slash = host_paths::LastSeparator(path);
  // The + 1 keeps the separator: "/a/b/x.so" gives "/a/b/".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}
