// Replacing a file in one step, so that a reader finds either the old or the new content.
#ifndef EDR_PLUGIN_LOCALFILE_ATOMIC_FILE_REPLACE_H_
#define EDR_PLUGIN_LOCALFILE_ATOMIC_FILE_REPLACE_H_

#include <string>

#include "plugin/common/wide_string.h"

// Replaces the file at `path` by `head` followed by `body`. Both are written to a temporary
// file beside it, which is moved over the old file only when every write succeeded. On
// failure the temporary file is removed, the old file (if any) is left as it was, a line at
// kLogFailure names the path, and the result is false.
bool ReplaceFileAtomically(const WideString& path, const std::string& head,
                           const std::string& body);

#endif  // EDR_PLUGIN_LOCALFILE_ATOMIC_FILE_REPLACE_H_
