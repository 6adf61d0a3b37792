// The function-code handler: open, close and policy.
#include <utility>

#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/side_task.h"
#include "plugin/policy/policy_intake.h"
#include "plugin/shell/edr_whitelist.h"
#include "plugin/store/store_lock.h"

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
    // Out of memory before a worker was started (nothing after its start can throw): the
    // cycle stays open for another policy.
    runningFlag_ = 0;
    throw;
  }
}

int32_t CEDRWhitelist::StartPolicyRun(IFunParam* param) {
  uint16_t fun_index = funIndex_.load();
  const PolicyIntakeTarget target{&plcId_, &fun_index, &received_};
  IParamElement* lists = nullptr;
  IntakeResult intake = ReadPolicyHead(param, target, &lists);
  funIndex_.store(fun_index);
  if (intake == IntakeResult::kRefused) {
    // A plcId that cannot name the local file refuses the whole policy, and the cycle stays
    // open for the next delivery.
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  BuildLocalPolicyPath();
  // The local file is read on a second thread while this one reads the lists from the host's
  // parameter (which only this thread calls): neither needs the other. The file's lines come
  // after the intake's, and its lists take the current ones' place only once both are done.
  // Where the heap serialises the two, the file is read after the intake, as in turn.
  PolicyLists stored;
  bool replaced = false;
  SideTask reading([this, &stored, &replaced] { replaced = ReadLocPlcXml(&stored); },
                   kAllocatingWorkGoesAside ? SideTask::Where::kAside : SideTask::Where::kInTurn);
  if (intake == IntakeResult::kRead) intake = ReadPolicyLists(lists, target);
  if (intake == IntakeResult::kOutOfMemory) {
    // A policy that could not be read whole is refused as a whole, before its file was read.
    reading.Abandon();
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  reading.Finish();
  if (replaced) std::swap(current_, stored);  // the old lists go with `stored`

  runEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (runEvent_ == nullptr) {
    // Without the event a close could not wait for the worker and would empty the lists
    // under it: the run is not started, and the cycle stays open for the next delivery.
    PluginLog(WIDE("The policy run cannot be started: no run event!"), kLogFailure);
    runningFlag_ = 0;
    return kFunCodeDone;
  }
  unsigned thread_id = 0;
  const uintptr_t thread = edr_platform::BeginThread(nullptr, 0, PolicyWorker, this, 0, &thread_id);
  if (thread == 0) {
    // Nothing of the policy was applied; a close has no run to wait for, and the next
    // delivery of the policy tries again.
    PluginLogFormat(kLogFailure, WIDE("The policy run cannot be started: no thread, error %u!"),
                    static_cast<unsigned>(GetLastError()));
    CloseHandle(runEvent_);
    runEvent_ = nullptr;
    runningFlag_ = 0;
    return kFunCodeDone;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return kFunCodeDone;
}

void CEDRWhitelist::WaitForRunToEnd() {
  // A run event exists only while a started worker's run belongs to this cycle.
  if (runEvent_ == nullptr) return;
  if (WaitForSingleObject(runEvent_, kCloseWaitMilliseconds) == WAIT_TIMEOUT) {
    // The lists and the store are the worker's until it ends: wait on rather than pull
    // them from under it.
    PluginLog(WIDE("The policy run is still going after 10000 ms; waiting for it to end."),
              kLogFailure);
    WaitForSingleObject(runEvent_, INFINITE);
  }
  CloseHandle(runEvent_);
  runEvent_ = nullptr;
}

void CEDRWhitelist::HandleClose() {
  PluginLog(WIDE("FUN CODE NOTIFY CLOSE!"), kLogProgress);
  runningFlag_ = 0;
  WaitForRunToEnd();
  ClearLists();
  // The file goes before the rows. A close cut short in between then leaves rows without a
  // file, which the next delivery of the policy counts as changed and writes again; the other
  // way round the file would claim rows that the store no longer holds, and every later
  // delivery of the policy would count as unchanged. A writer of the same policy in another
  // process waits until both are done.
  const StoreLock lock;
  if (lock.held() && !localPolicyPath_.empty()) {
    DeleteLocalFile(localPolicyPath_);
    RemoveDeadStagingFiles(localPolicyPath_);
  }
  if (lock.held() && ClearTableData() != 0) {
    PluginLog(WIDE("ClearTableData successful!"), kLogProgress);
    changeFlags_.whiteListChanged = 1;
    changeFlags_.blackListChanged = 1;
    NotifyListUpdate();
  } else {
    PluginLog(WIDE("ClearTableData failed!"), kLogFailure);
  }
  PluginLog(WIDE("Close fun end!"), kLogProgress);
}
