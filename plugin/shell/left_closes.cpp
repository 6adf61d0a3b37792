#include "plugin/shell/left_closes.h"

#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/change/list_update_notification.h"
#include "plugin/localfile/closing_marker.h"
#include "plugin/localfile/local_policy_path.h"
#include "plugin/policy/policy_intake.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/store_lock.h"

namespace {

Status CloseLeft() { return Status::Unavailable(WIDE("a close cut short is left to finish")); }

}  // namespace

Status FinishLeftCloses(const WideString& folder) {
  // Listing the folder is cheap; the lock is taken only when there is something to finish.
  if (FindClosingMarkers(folder).empty()) return Status::Ok();
  const StoreLock lock;
  if (!lock.held()) {
    PluginLog(WIDE("A close cut short cannot be finished now: the store's lock cannot be had; "
                   "it is tried again at the next open, policy or close."),
              kLogFailure);
    return CloseLeft();
  }
  // Listed again under the lock: another process may have finished some meanwhile, and the
  // policy of a marker gone may have been delivered again since. The markers go last, after
  // the announcement: cut short before, they are finished and announced once more.
  bool all_finished = true;
  std::vector<WideString> finished;
  for (const WideString& plcId : FindClosingMarkers(folder)) {
    // Only what a close can have made: no plcId that a delivery refuses.
    if (!IsUsablePolicyId(plcId)) continue;
    if (ClearTableData(plcId) != 0) {
      finished.push_back(plcId);
      continue;
    }
    PluginLogFormat(kLogFailure,
                    WIDE("The close of policy \"%s\" that was cut short cannot be finished: its "
                         "rows cannot be deleted; it is tried again at the next open, policy or "
                         "close. marker=%s"),
                    plcId.c_str(), ClosingMarkerPathFor(folder, plcId).c_str());
    all_finished = false;
  }
  if (finished.empty()) return all_finished ? Status::Ok() : CloseLeft();
  ChangeFlags both;
  both.whiteListChanged = 1;
  both.blackListChanged = 1;
  NotifyListUpdate(both);
  for (const WideString& plcId : finished) {
    const WideString marker = ClosingMarkerPathFor(folder, plcId);
    if (const Status removed = RemoveCloseMarker(folder, plcId); !removed.ok()) {
      PluginLogFormat(kLogFailure,
                      WIDE("The close of policy \"%s\" that was cut short has deleted its rows, "
                           "but its marker cannot be removed, error %u! marker=%s"),
                      plcId.c_str(), static_cast<unsigned>(removed.system_error()), marker.c_str());
      all_finished = false;
      continue;
    }
    PluginLogFormat(kLogProgress,
                    WIDE("The close of policy \"%s\" that was cut short is finished: its rows "
                         "are deleted. marker=%s"),
                    plcId.c_str(), marker.c_str());
  }
  return all_finished ? Status::Ok() : CloseLeft();
}
