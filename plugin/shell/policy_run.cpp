// The policy run: what the worker thread does with a delivered policy.
#include "plugin/shell/edr_whitelist.h"
#include "plugin/shell/plugin_log.h"

namespace {
const WCHAR kLocalPolicyFilePrefix[] = WIDE("TrustFile");
const WCHAR kLocalPolicyFileExtension[] = WIDE(".xml");
}  // namespace

void CEDRWhitelist::BuildLocalPolicyPath() {
  localPolicyPath_ =
      pluginFolder_ + kLocalPolicyFilePrefix + WIDE("_") + plcId_ + kLocalPolicyFileExtension;
}

void CEDRWhitelist::ApplyPolicy() {
  if (AllListsEmpty(received_)) {
    PluginLog(WIDE("New Policy is empty!"), kLogProgress);
    return;
  }
  if (DetectPolicyChange()) {
    PluginLog(WIDE("EDRWhiteList policy processing completion,policy no change!"), kLogProgress);
    return;
  }
  if (!UpdateCurrentPolicy()) {
    // Half a policy must reach neither the file nor the store; the next delivery finds the
    // lists changed and tries again.
    PluginLog(WIDE("Not enough memory to make the policy current; it is not applied!"),
              kLogFailure);
    return;
  }
  WriteLocPlcXml();
  if (WritePolicyTables() != 0) {
    PluginLog(WIDE("Policy content is writen to db succesful!"), kLogProgress);
    NotifyListUpdate();
  } else {
    PluginLog(WIDE("Policy content is writen to db fai!"), kLogProgress);
    // Without this file the same policy delivered again counts as changed and reaches the
    // store; with it, the store would never get the rules.
    DeleteFileW(localPolicyPath_.c_str());
  }
}

unsigned WINAPI PolicyWorker(void* object) {
  CEDRWhitelist* plugin = static_cast<CEDRWhitelist*>(object);
  if (plugin == nullptr) return 0;
  try {
    plugin->ApplyPolicy();
  } catch (...) {
    PluginLog(WIDE("The policy run stopped by an unexpected failure!"), kLogFailure);
  }
  plugin->SignalRunEnd();
  return 0;
}
