// The policy run: what the worker thread does with a delivered policy.
#include <optional>

#include "interfaces/plugin_log_texts.h"
#include "plugin/base/plugin_log.h"
#include "plugin/change/change_detection.h"
#include "plugin/localfile/closing_marker.h"
#include "plugin/localfile/local_policy_owner.h"
#include "plugin/localfile/local_policy_path.h"
#include "plugin/shell/edr_whitelist.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/store_lock.h"

#ifdef _WIN32
#include "plugin/base/side_task.h"
#endif

void CEDRWhitelist::BuildLocalPolicyPath() {
  localPolicyPath_ = LocalPolicyPathFor(pluginFolder_, plcId_);
}

void CEDRWhitelist::ApplyPolicy() {
  if (AllListsEmpty(received_)) {
    PluginLog(kPolicyEmptyText.wide, kLogProgress);
    return;
  }
  // Lists that are the same records are not compared: each is unchanged.
  if (currentIsReceived_ ? LogListsUnchanged(&changeFlags_) : DetectPolicyChange()) {
    PluginLog(kPolicyUnchangedText.wide, kLogProgress);
    return;
  }
  UpdateCurrentPolicy();
  // The local file is the record of what the store holds: the next delivery that equals it
  // counts as unchanged and is not written again. So it is staged first, takes its place
  // only after the store's batch has committed, and is thrown away when the batch fails.
  // Whatever point a crash stops this at, the file names a policy whose rows are stored.
  // Another writer of the store (an agent in another process, another object) waits from
  // the staging to the move: both would stage the same temporary file.
  StoreLock lock;
  if (!lock.held()) {
    PluginLog(kPolicyNotStoredText.wide, kLogFailure);
    return;
  }
  // A close of this policy that another process began since the delivery and that was cut
  // short would, once finished, delete the rows written now while the file named them.
  if (CloseMarkerExists(pluginFolder_, plcId_)) {
    PluginLogFormat(kLogFailure,
                    WIDE("The policy is not applied: a close of it that was cut short is still to "
                         "be finished! marker=%s"),
                    ClosingMarkerPathFor(pluginFolder_, plcId_).c_str());
    PluginLog(kPolicyNotStoredText.wide, kLogFailure);
    return;
  }
  // A file that came to the place since the delivery was read by nobody for this run: where a
  // name is taken for another (letter case on Windows), it may be another policy's, which this
  // run must not replace. (The delivery refused this policy for such a file found then.)
  if (placeWasFree_ && GetFileAttributesW(localPolicyPath_.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (const std::optional<WideString> other = OtherPolicyInFile(localPolicyPath_, plcId_)) {
      PluginLogFormat(kLogFailure,
                      WIDE("The policy is not applied: its local file's name is taken by the file "
                           "of the policy \"%s\"! path=%s"),
                      other->c_str(), localPolicyPath_.c_str());
      PluginLog(kPolicyNotStoredText.wide, kLogFailure);
      return;
    }
  }
  SqlStatements statements;
  int64_t rowCounter = storeRowCounter_;
  bool built = false;
  const auto build = [this, &statements, &rowCounter, &built] {
    built = BuildPolicyTableBatch(current_, changeFlags_.whiteListChanged,
                                  changeFlags_.blackListChanged, &statements, &rowCounter)
                .ok();
  };
#ifdef _WIN32
  // Built on a second thread while the file is staged (see side_task.h); the building's lines
  // come after the staging's, as when one follows the other.
  SideTask building(build);
#endif
  StagedFile staged;
  if (!WriteLocPlcXml(&staged)) return;  // nothing reached the store; logged
  // A reader that holds the old file (a scanner, a backup) would refuse the move only after
  // the rows are in: it is waited for now, and kept out until the move.
  if (const Status claimed = staged.ClaimPlace(); !claimed.ok()) {
    LogSaveFailure(claimed, localPolicyPath_);
    return;  // nothing reached the store
  }
#ifdef _WIN32
  building.Finish();
#else
  build();
#endif
  // The ids were read under the lock; a lock file removed under it let another writer number
  // rows since: taken again, they are read again.
  bool taken_again = false;
  if (!lock.KeepHolding(&taken_again).ok()) {
    PluginLog(WIDE("Policy content is writen to db fai!"), kLogFailure);
    return;
  }
  if (taken_again) {
    statements.clear();
    rowCounter = storeRowCounter_;
    build();
  }
  storeRowCounter_ = rowCounter;
  if (!built || !RunPolicyTableBatch(statements).ok()) {
    PluginLog(kPolicyNotStoredText.wide, kLogFailure);
    return;  // `staged` goes: the old file stays, and the same policy counts as changed
  }
  // With the place claimed the move fails only when the file system itself does; the rows
  // are in then, but the run that did not complete says so and announces nothing.
  if (const Status moved = staged.MoveIntoPlace(); !moved.ok()) {
    LogSaveFailure(moved, localPolicyPath_);
    return;
  }
  PluginLog(kPolicyStoredText.wide, kLogProgress);
  NotifyListUpdate();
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
