// The names of the local policy file: its elements and its XML declaration. The writer and
// the reader take them from here only; the items' kind attributes and values are those of
// the delivered policy (policy_names.h), and the sub-items' attribute names are the record
// fields' own names (records.h).
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_

#include <string>

#include "plugin/policy/policy_names.h"
#include "text/wide_string.h"

// Element names; the XML library takes them narrow.
constexpr char kLocalPolicyRootElement[] = "WhiteList";
constexpr char kLocalPolicyItemElement[] = "item";
constexpr char kLocalPolicySubItemElement[] = "subItem";

// The XML declaration: version, encoding, standalone.
constexpr char kLocalPolicyXmlVersion[] = "1.0";
constexpr char kLocalPolicyXmlEncoding[] = "UTF-8";
constexpr char kLocalPolicyXmlStandalone[] = "yes";

// The declaration as the file holds it, in TinyXML's printed form.
inline std::string LocalPolicyXmlDeclaration() {
  return std::string("<?xml version=\"") + kLocalPolicyXmlVersion + "\" encoding=\"" +
         kLocalPolicyXmlEncoding + "\" standalone=\"" + kLocalPolicyXmlStandalone + "\" ?>";
}

// The file starts with the UTF-8 byte-order mark, then the UTF-8 text.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8ByteOrderMarkSize = 3;

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_
