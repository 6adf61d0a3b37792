// Closes that a crash or a failed store cut short, finished by the next open, policy or close
// of any plug-in object in the folder: each left its marker (closing_marker.h) and, maybe, the
// withdrawn policy's rows, which would otherwise stay in force for good.
#ifndef EDR_PLUGIN_SHELL_LEFT_CLOSES_H_
#define EDR_PLUGIN_SHELL_LEFT_CLOSES_H_

#include "plugin/base/status.h"
#include "text/wide_string.h"

// For every marker in `folder`: deletes its plcId's rows from the store, then removes the
// marker, with a line at kLogProgress; a close that cannot be finished now keeps its marker
// for the next attempt, with a line at kLogFailure. The store's lock is held throughout (and
// only taken when there is a marker), so that no writer of one of those policies comes in
// between; a finished close is announced as a close announces itself. Ok when no marker is
// left; unavailable when one is (its lines say why).
Status FinishLeftCloses(const WideString& folder);

#endif  // EDR_PLUGIN_SHELL_LEFT_CLOSES_H_
