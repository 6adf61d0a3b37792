/*
 * Takes the plug-in through the stages that the cases share: start-up, function codes, a policy
 * delivery, a close and a test report. A step that expects a log line reads that line's bus count
 * first, acts, and then looks for one more, because the counts run on through the whole process.
 * StartPlugin comes first, since the function-code steps work on the object it returns.
 */
#include "tests/windows/msvc_host/host_steps.h"

#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/main_bus.h"
#include "tests/windows/msvc_host/output.h"

IEDRWhitelist* StartPlugin(PluginLibrary& library, IFunPlugin* host_object) {
  IFunPlugin* const receiver = library.CreateMainBusReceiver();
  if (!Check(receiver != nullptr, "CreateFunPlugin(0xff000001) gives the main-bus receiver")) {
    return nullptr;
  }
  receiver->SetMainBusCall(&HostMainBusCall);
  IEDRWhitelist* const plugin = library.CreateWhitelist();
  if (!Check(plugin != nullptr, "CreateFunPlugin(0x100401) gives the whitelist object")) {
    return nullptr;
  }
  if (!CheckEqual(plugin->SetHostObject(host_object), 0, "SetHostObject takes the host object")) {
    // The caller gets null and could not release the object, so it is released here; after a
    // success the release is the caller's.
    plugin->Release();
    return nullptr;
  }
  return plugin;
}

bool HandleCode(IEDRWhitelist* plugin, uint32_t code) {
  HostParam param(code);
  return CheckEqual(plugin->HandleFunCode(&param), 0, "HandleFunCode of open or close");
}

bool DeliverPolicy(IEDRWhitelist* plugin, TestPolicy& policy, bool wait) {
  // Both counts are read before the call: the policy worker may log its lines before HandleFunCode
  // returns, and a later reading would make the wait ask for one line too many.
  const uint32_t stored = BusMarkerCount(kStoredLine);
  const uint32_t notified = BusMarkerCount(kNotifiedLine);
  if (!CheckEqual(plugin->HandleFunCode(&policy.param), 0, "HandleFunCode of the policy")) {
    return false;
  }
  if (!wait) return true;
  const bool ended = WaitForBusMarker(kNotifiedLine, notified + 1, kRunTimeoutMs);
  if (!ended) PrintLastFailureLine();
  // The stored count is compared once the wait has ended, so this relies on the stored line coming
  // before the notification's line.
  return Check(ended, "the policy run announced its change in time") &&
         CheckEqual(BusMarkerCount(kStoredLine), stored + 1, "the policy run stored its rules");
}

bool ClosePolicy(IEDRWhitelist* plugin) {
  const uint32_t closed = BusMarkerCount(kCloseLine);
  return HandleCode(plugin, kFunCodeClose) &&
         CheckEqual(BusMarkerCount(kCloseLine), closed + 1, "the close ran to its end");
}

bool SendTestReport(PluginLibrary& library, const HitReceiver& host) {
  const uint32_t matching = host.Matching();
  const uint32_t mismatching = host.Mismatching();
  const bool sent = CheckEqual(
      library.SendBlackAndWhiteLog(kReportPolicyIdUtf8, kReportTitleUtf8, kReportContentUtf8), 1,
      "SendBlackAndWhiteLog gives 1");
  // A mismatch is told first, with the receiver's own text, which says more than a count that did
  // not rise.
  if (host.Mismatching() != mismatching) return Check(false, host.LastMismatch());
  return sent && CheckEqual(host.Matching(), matching + 1, "the report reached the host object");
}

void PrintLastFailureLine() {
  if (BusFailureLineCount() == 0) return;
  WCHAR text[512];
  CopyLastFailureLine(text, sizeof(text) / sizeof(text[0]));
  Line().Text("the plug-in's latest failure line: ").Wide(text).Write();
}
