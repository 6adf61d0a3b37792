// Where a policy's local file lies, and the marker that stands in its place while its close is
// under way: the names, and the markers that a folder holds.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PATH_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PATH_H_

#include <vector>

#include "text/wide_string.h"

// The local file of `plcId` in `folder` (which ends in the separator):
// folder + "TrustFile_" + plcId + ".xml".
WideString LocalPolicyPathFor(const WideString& folder, const WideString& plcId);

// The marker of a close of `plcId` under way: the local file's path + ".closing". No plcId's
// local file, and no staging file (which ends in ".tmp"), can have such a name, in any letter
// case; its name records the plcId.
WideString ClosingMarkerPathFor(const WideString& folder, const WideString& plcId);

// The plcIds whose markers `folder` holds, from the names exactly as the markers' paths are
// made (another spelling of the prefix or the ending is no marker). Empty when there are none
// or the folder cannot be listed.
std::vector<WideString> FindClosingMarkers(const WideString& folder);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_PATH_H_
