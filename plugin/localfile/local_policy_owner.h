// Whose policy a local file holds. Every record of a delivered policy carries its plcId, and
// so does every record of the file written from it; the file's name may not tell, since a file
// system may take two plcIds' names for one (Windows ignores letter case).
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_OWNER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_OWNER_H_

#include <optional>

#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

// The first PolicyId among the lists' records that is not `plcId`, compared exactly (letter
// case too): the lists, read from a file, are then not that policy's. Nothing when every
// record carries `plcId`, or there is none.
std::optional<WideString> OtherPolicyIn(const PolicyLists& lists, const WideString& plcId);

// The same for the file at `path`, read as the reader reads it, without its lines. Nothing
// when there is no file, it cannot be read, or it holds `plcId`'s records only.
std::optional<WideString> OtherPolicyInFile(const WideString& path, const WideString& plcId);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_OWNER_H_
