// The function-code handler: open, close and policy.
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "interfaces/plugin_log_texts.h"
#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/closing_marker.h"
#include "plugin/localfile/local_policy_owner.h"
#include "plugin/localfile/local_policy_path.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/policy/policy_intake.h"
#include "plugin/shell/edr_whitelist.h"
#include "plugin/shell/left_closes.h"
#include "plugin/store/store_lock.h"

namespace {
constexpr DWORD kCloseWaitMilliseconds = 10000;

PolicyLists CopyOf(const PolicyLists& lists) {
  PolicyLists copy;
  ForEachListPair(copy, lists, [](int, auto& target, const auto& source) {
    target.reserve(source.size());
    for (const auto& record : source) {
      auto item = NewItem<std::decay_t<decltype(*record)>>();
      if (!item) throw std::bad_alloc();
      CopyItem(item.get(), record.get());
      target.push_back(std::move(item));
    }
  });
  return copy;
}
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
        static_cast<void>(FinishLeftCloses(pluginFolder_));  // its lines tell what is left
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
  // The delivery is read aside and becomes the object's only once it is accepted: a refused
  // policy leaves the plcId, the path and the lists as they were.
  WideString plcId = plcId_;
  uint16_t fun_index = funIndex_.load();
  PolicyLists delivered;
  const PolicyIntakeTarget target{&plcId, &fun_index, &delivered};
  IParamElement* lists = nullptr;
  Status intake = ReadPolicyHead(param, target, &lists);
  funIndex_.store(fun_index);
  const bool all_closes_finished = FinishLeftCloses(pluginFolder_).ok();
  if (intake.code() == StatusCode::kRefused) {
    // A plcId that cannot name the local file refuses the whole policy, and the cycle stays
    // open for the next delivery.
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  if (!all_closes_finished && CloseMarkerExists(pluginFolder_, plcId)) {
    // Finished later, that close would delete the rows that this delivery writes.
    PluginLogFormat(kLogFailure, kCloseUnfinishedFormat.wide,
                    ClosingMarkerPathFor(pluginFolder_, plcId).c_str());
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  const WideString path = LocalPolicyPathFor(pluginFolder_, plcId);
  // The lists first, then the local file: its lines come after the intake's, and its lists
  // take the current ones' place only once both are read.
  if (intake.ok()) intake = ReadPolicyLists(lists, target);
  if (intake.code() == StatusCode::kOutOfMemory) {
    // A policy that could not be read whole is refused as a whole, before its file was read.
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  // A file that holds what the writer writes for the lists just read is compared with them,
  // not read into records again: that is the file of a policy delivered again unchanged, and
  // its lists are the delivered ones.
  PolicyLists stored;
  bool holds_delivered = false;
  const bool replaced = intake.ok()
                            ? ::ReadLocPlcXmlAgainst(path, delivered, &stored, &holds_delivered)
                            : ::ReadLocPlcXml(path, &stored);
  if (replaced && !IsThisPolicysFile(holds_delivered ? delivered : stored, plcId, path)) {
    runningFlag_ = 0;
    return kFunCodeRefused;
  }
  if (replaced) {
    std::swap(current_, stored);  // the old lists go with `stored`
    currentIsReceived_ = holds_delivered;
  } else if (currentIsReceived_) {
    // The current lists stay, and they are the received ones, which a delivery now replaces.
    if (intake.ok()) {
      std::swap(current_, received_);
    } else {
      current_ = CopyOf(received_);
    }
    currentIsReceived_ = false;
  }
  plcId_ = plcId;
  BuildLocalPolicyPath();
  placeWasFree_ = !replaced && GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
  // A host call that failed before the lists leaves the received lists as they were.
  if (intake.ok()) std::swap(received_, delivered);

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

bool CEDRWhitelist::IsThisPolicysFile(const PolicyLists& file_lists, const WideString& plcId,
                                      const WideString& path) {
  // Where the file system takes two plcIds' names for one (letter case on Windows), the file
  // at this name may be another policy's: it is not this one's to compare with, replace or
  // delete, and both policies cannot have a file; this one is refused.
  if (const std::optional<WideString> other = OtherPolicyIn(file_lists, plcId)) {
    PluginLogFormat(kLogFailure, kLocalFileTakenFormat.wide, other->c_str(), path.c_str());
    return false;
  }
  return true;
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
  currentIsReceived_ = false;
  WithdrawPolicy();
  PluginLog(WIDE("Close fun end!"), kLogProgress);
}

void CEDRWhitelist::WithdrawPolicy() {
  // The local file becomes the close's marker before the rows go, and the marker goes last,
  // after the announcement. Cut short before that, the close leaves its marker, and the next
  // open, policy or close in the folder finishes it (and announces it again): the withdrawn
  // policy's rows never stay without a trace, and no file names a policy whose rows are gone.
  // A close whose deletes fail puts the file back: the policy stays in force as it was. The
  // close acts on the file of the plcId whose rows it deletes, the empty one too. A writer of
  // the same policy in another process waits until all of it is done.
  const StoreLock lock;
  if (!lock.held()) {
    PluginLog(WIDE("ClearTableData failed!"), kLogFailure);
    return;
  }
  static_cast<void>(FinishLeftCloses(pluginFolder_));  // its lines tell what is left
  const WideString path = LocalPolicyPathFor(pluginFolder_, plcId_);
  const WideString marker = ClosingMarkerPathFor(pluginFolder_, plcId_);
  bool took_file = false;
  if (const Status marked = MarkClose(pluginFolder_, plcId_, &took_file); !marked.ok()) {
    // Nothing was changed: the policy stays in force with its file.
    PluginLogFormat(kLogFailure, WIDE("The close cannot begin: %s! path=%s"), marked.reason(),
                    path.c_str());
    PluginLog(WIDE("ClearTableData failed!"), kLogFailure);
    return;
  }
  // The staging files of runs that were cut short go too; a live run's stays.
  RemoveDeadStagingFiles(path);
  if (ClearTableData() == 0) {
    PluginLog(WIDE("ClearTableData failed!"), kLogFailure);
    if (const Status undone = UnmarkClose(pluginFolder_, plcId_, took_file); !undone.ok()) {
      PluginLogFormat(kLogFailure,
                      WIDE("The close's marker cannot be undone, error %u; the close is finished "
                           "at the next open, policy or close. marker=%s"),
                      static_cast<unsigned>(undone.system_error()), marker.c_str());
    }
    return;
  }
  PluginLog(WIDE("ClearTableData successful!"), kLogProgress);
  changeFlags_.whiteListChanged = 1;
  changeFlags_.blackListChanged = 1;
  NotifyListUpdate();
  if (const Status removed = RemoveCloseMarker(pluginFolder_, plcId_); !removed.ok()) {
    // Finished again later, the close deletes nothing more: no delivery of the policy is
    // applied while its marker is there.
    PluginLogFormat(kLogFailure, WIDE("The close's marker cannot be removed, error %u! marker=%s"),
                    static_cast<unsigned>(removed.system_error()), marker.c_str());
  }
}
