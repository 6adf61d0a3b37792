// The marker of a close under way. A close makes it before it deletes the policy's rows and
// removes it once they are gone: a close cut short (a crash, a failed store) leaves it, and
// the next open, policy or close in the folder finishes that close and removes it.
#ifndef EDR_PLUGIN_LOCALFILE_CLOSING_MARKER_H_
#define EDR_PLUGIN_LOCALFILE_CLOSING_MARKER_H_

#include "plugin/base/status.h"
#include "text/wide_string.h"

// Turns the policy's local file into the marker of its close, renamed in one step (replacing
// a marker of the same plcId that a close before left), so that the policy is named by one of
// the two at every moment. Where the policy has no local file (none, or only another policy's
// at a name that the file system takes for the same), a new marker is made instead and that
// file is left alone (with a line at kLogFailure). The marker is on the disk when this
// returns. A failure, with the step and the system's error, leaves everything as it was.
// *took_file tells whether the local file became the marker.
Status MarkClose(const WideString& folder, const WideString& plcId, bool* took_file);

// Removes the marker of the plcId's close; ok when it is gone, else the failure with the
// system's error.
Status RemoveCloseMarker(const WideString& folder, const WideString& plcId);

// Undoes MarkClose for a close that did not delete the rows: the marker becomes the local file
// again (or, when it was made anew, goes), so that the policy stays in force as it was. A
// failure, with the system's error, when the marker stays; the close is then finished later.
// `took_file` is MarkClose's.
Status UnmarkClose(const WideString& folder, const WideString& plcId, bool took_file);

// True when a marker of the plcId's close is there: a close of it is still to be finished.
bool CloseMarkerExists(const WideString& folder, const WideString& plcId);

#endif  // EDR_PLUGIN_LOCALFILE_CLOSING_MARKER_H_
