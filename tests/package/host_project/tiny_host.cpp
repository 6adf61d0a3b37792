// A host on the reference host library of the installed package: it loads the plug-in from
// plugins/ beside itself, applies one policy, sends one hit report and prints what came back.
//   tiny_host PLUGIN_FILE_NAME POLICY_FILE
// Exit status 0 when the policy was stored and the report reached the host object.
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "agent/host/reference_host.h"
#include "text/executable_folder.h"
#include "text/text_convert.h"

namespace {

// The framework's "open" function code, which comes before a policy.
constexpr uint32_t kOpenFunCode = 3;

class PrintedEvents : public HostEvents {
 public:
  bool WantsLine(uint32_t, uint32_t) override { return true; }
  void LogLine(const HostLogLine& line) override {
    std::printf("log 0x%x %s\n", static_cast<unsigned>(line.level), WideToUtf8(line.text).c_str());
  }
  int Notify(const HostNotification& notification) override {
    std::printf("notify 0x%x %s\n", static_cast<unsigned>(notification.event),
                WideToUtf8(notification.message).c_str());
    return 0;
  }
  void Hit(const HostHitReport& report) override {
    std::printf("hit plcId=%s title=%s\n", WideToUtf8(report.plcId).c_str(),
                WideToUtf8(report.alarm_title).c_str());
    hits.fetch_add(1);
  }
  std::atomic<int> hits{0};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tiny_host PLUGIN_FILE_NAME POLICY_FILE\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream xml;
  xml << file.rdbuf();
  std::string error;
  FunParamPtr policy = MakePolicyParam(xml.str(), 1, &error);
  if (!file || !policy) {
    std::fprintf(stderr, "tiny_host: cannot read the policy %s: %s\n", argv[2], error.c_str());
    return 2;
  }

  PrintedEvents events;
  SetHostEvents(&events);
  ReportingHostObject host_object;
  WideString name;
  Utf8ToWide(argv[1], &name);
  const WideString plugin_path =
      GetExecutableFolder() + EDR_PATH_SEPARATOR + WIDE("plugins") + EDR_PATH_SEPARATOR + name;
  int status = 1;
  {
    PluginLibrary library;
    IFunPlugin* plugin = nullptr;
    if (library.Load(plugin_path) == PluginLibrary::LoadResult::kLoaded) {
      plugin = library.StartWhitelist(&host_object);
    }
    if (plugin == nullptr) {
      std::fprintf(stderr, "tiny_host: cannot start the plug-in %s\n",
                   WideToUtf8(plugin_path).c_str());
      return 3;
    }
    FunParamPtr open = MakeCodeParam(kOpenFunCode);
    const int32_t opened = plugin->HandleFunCode(open.get());
    const int32_t delivered = plugin->HandleFunCode(policy.get());
    WaitForPluginRuns();
    const PluginLibrary::SendHitFn send = library.SendBlackAndWhiteLog();
    const int sent = send != nullptr ? send("demo-policy", "Tiny host", "a report") : -1;
    std::printf("open=%d policy=%d hit=%d\n", opened, delivered, sent);
    plugin->Release();
    if (opened == 0 && delivered == 0 && sent == 1 && events.hits.load() == 1) status = 0;
  }
  SetHostEvents(nullptr);
  return status;
}
