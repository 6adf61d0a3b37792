#include "plugin/localfile/closing_marker.h"

#include <optional>
#include <string>

#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_owner.h"
#include "plugin/localfile/local_policy_path.h"
#include "plugin/localfile/staged_file.h"

namespace {

// A marker of no content: its name records the plcId. Staged and moved in place as the local
// file is, so that it is whole and on the disk.
Status MakeEmptyMarker(const WideString& marker) {
  StagedFile staged;
  Status status = staged.Write(marker, std::string(), [](const TextPieceSink&) { return true; });
  if (status.ok()) status = staged.MoveIntoPlace();
  return status;
}

}  // namespace

Status MarkClose(const WideString& folder, const WideString& plcId, bool* took_file) {
  *took_file = false;
  const WideString local = LocalPolicyPathFor(folder, plcId);
  const WideString marker = ClosingMarkerPathFor(folder, plcId);
  const DWORD attributes = GetFileAttributesW(local.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return MakeEmptyMarker(marker);
  }
  if (const std::optional<WideString> other = OtherPolicyInFile(local, plcId)) {
    PluginLogFormat(kLogFailure,
                    WIDE("The local file holds the policy \"%s\", not \"%s\", whose close leaves "
                         "it alone! path=%s"),
                    other->c_str(), plcId.c_str(), local.c_str());
    return MakeEmptyMarker(marker);
  }
  if (const Status moved = MoveLocalFile(local, marker); !moved.ok()) {
    return Status::SystemFailure(WIDE("turning the local file into the close's marker"),
                                 moved.system_error());
  }
  *took_file = true;
  return Status::Ok();
}

Status UnmarkClose(const WideString& folder, const WideString& plcId, bool took_file) {
  if (!took_file) return RemoveCloseMarker(folder, plcId);
  return MoveLocalFile(ClosingMarkerPathFor(folder, plcId), LocalPolicyPathFor(folder, plcId));
}

Status RemoveCloseMarker(const WideString& folder, const WideString& plcId) {
  const WideString marker = ClosingMarkerPathFor(folder, plcId);
  Status deleted = DeleteLocalFile(marker);
  if (!deleted.ok() && GetFileAttributesW(marker.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return Status::Ok();  // gone all the same
  }
  return deleted;
}

bool CloseMarkerExists(const WideString& folder, const WideString& plcId) {
  return GetFileAttributesW(ClosingMarkerPathFor(folder, plcId).c_str()) != INVALID_FILE_ATTRIBUTES;
}
