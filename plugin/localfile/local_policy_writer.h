// Writing the local policy file: the eight current lists as the UTF-8 XML file that the
// reader loads at the next policy.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_

#include "plugin/common/wide_string.h"
#include "plugin/policy/policy_lists.h"

class TiXmlElement;

// Replaces the file at `path` by the lists: the byte-order mark, then the printed document
// in UTF-8. The lists are only read. The old file is replaced in one step and only by a
// complete new one; a failure leaves it as it was and is logged at kLogFailure. The
// completion line is logged in every case. Never throws.
void WriteLocPlcXml(const PolicyLists& current, const WideString& path);

// Sets the attribute `name` to `value` on the element, both converted to the ANSI code page
// (a character the code page lacks becomes its default character): an existing attribute
// of that name gets the new value, a new one goes after the element's other attributes.
// Does nothing when the element is null or the name empty.
void SetWideAttribute(TiXmlElement* element, const WideString& name, const WideString& value);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_
