// The function-code handler: open, close and policy.
#include "plugin/policy/policy_intake.h"
#include "plugin/shell/edr_whitelist.h"
#include "plugin/shell/plugin_log.h"

namespace {
constexpr DWORD kCloseWaitMilliseconds = 10000;
}  // namespace

int32_t CEDRWhitelist::HandleFunCode(IFunParam* param) {
  try {
    uint32_t code = 0;
    if (param == nullptr || !param->GetFunCode(&code)) {
      PluginLog(WIDE("pParam is empty or FUNCODE failed!"), kLogFailure);
      return kFunCodeNoParam;
    }
    switch (code) {
      case kFunCodeOpen:
        PluginLog(WIDE("FUN CODE NOTIFY OPEN!"), kLogProgress);
        return kFunCodeDone;
      case kFunCodeClose:
        HandleClose();
        return kFunCodeDone;
      case kFunCodePolicy:
        return HandlePolicy(param);
      default:
        PluginLog(WIDE("Receive the unknown FunCode"), kLogFailure);
        return kFunCodeRefused;
    }
  } catch (...) {
    // Nothing may reach the host; what failed has logged its reason.
    PluginLog(WIDE("HandleFunCode stopped by an unexpected failure!"), kLogFailure);
    return kFunCodeRefused;
  }
}

int32_t CEDRWhitelist::HandlePolicy(IFunParam* param) {
  PluginLog(WIDE("Receive policy!"), kLogProgress);
  if (runningFlag_ == 1) {
    PluginLog(WIDE("There is a policy running!"), kLogProgress);
    return kFunCodeRefused;
  }
  runningFlag_ = 1;
  try {
    return StartPolicyRun(param);
  } catch (...) {
    // Out of memory before a worker was started: the cycle stays open for another policy.
    if (!workerStarted_) {
      runningFlag_ = 0;
      if (runEvent_ != nullptr) CloseHandle(runEvent_);
      runEvent_ = nullptr;
    }
    throw;
  }
}

int32_t CEDRWhitelist::StartPolicyRun(IFunParam* param) {
  uint16_t fun_index = funIndex_.load();
  const IntakeResult intake =
      ReadPolicyParam(param, PolicyIntakeTarget{&plcId_, &fun_index, &received_});
  funIndex_.store(fun_index);
  if (intake == IntakeResult::kRefusedPlcId) {
    // A plcId that cannot name the local file refuses the whole policy, and the cycle stays
    // open for a usable one.
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  BuildLocalPolicyPath();
  ReadLocPlcXml();

  runEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (runEvent_ == nullptr) {
    // Without the event a close could not wait for the worker and would empty the lists
    // under it: the run is not started, as when no thread can be had.
    PluginLog(WIDE("The policy run cannot be started: no run event!"), kLogFailure);
    return kFunCodeDone;
  }
  unsigned thread_id = 0;
  const uintptr_t thread = _beginthreadex(nullptr, 0, PolicyWorker, this, 0, &thread_id);
  workerStarted_ = thread != 0;
  if (workerStarted_) CloseHandle(reinterpret_cast<HANDLE>(thread));
  return kFunCodeDone;
}

void CEDRWhitelist::WaitForRunToEnd(bool for_close) {
  if (runEvent_ == nullptr) return;
  if ((for_close || workerStarted_) &&
      WaitForSingleObject(runEvent_, kCloseWaitMilliseconds) == WAIT_TIMEOUT && workerStarted_) {
    // The lists and the store are the worker's until it ends: wait on rather than pull
    // them from under it.
    PluginLog(WIDE("The policy run is still going after 10000 ms; waiting for it to end."),
              kLogFailure);
    WaitForSingleObject(runEvent_, INFINITE);
  }
  CloseHandle(runEvent_);
  runEvent_ = nullptr;
  workerStarted_ = false;
}

void CEDRWhitelist::HandleClose() {
  PluginLog(WIDE("FUN CODE NOTIFY CLOSE!"), kLogProgress);
  runningFlag_ = 0;
  WaitForRunToEnd(true);
  ClearLists();
  if (ClearTableData() != 0) {
    PluginLog(WIDE("ClearTableData successful!"), kLogProgress);
    changeFlags_.whiteListChanged = 1;
    changeFlags_.blackListChanged = 1;
    NotifyListUpdate();
    DeleteFileW(localPolicyPath_.c_str());
  } else {
    PluginLog(WIDE("ClearTableData failed!"), kLogProgress);
  }
  PluginLog(WIDE("Close fun end!"), kLogProgress);
}
