// The names of the local policy file: its elements, the two kind attributes of an item and
// the kind value of each list. The writer and the reader take them from here only; the
// sub-items' attribute names are the record fields' own names (records.h).
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_

#include "plugin/common/wide_string.h"

// Element names; the XML library takes them narrow.
constexpr char kLocalPolicyRootElement[] = "WhiteList";
constexpr char kLocalPolicyItemElement[] = "item";
constexpr char kLocalPolicySubItemElement[] = "subItem";

// The attribute that names an item's kind: one for white lists, one for black lists.
constexpr WCHAR kWhiteListTypeAttribute[] = WIDE("WhiteListType");
constexpr WCHAR kBlackListTypeAttribute[] = WIDE("BlackListType");

// The XML declaration: version, encoding, standalone.
constexpr char kLocalPolicyXmlVersion[] = "1.0";
constexpr char kLocalPolicyXmlEncoding[] = "UTF-8";
constexpr char kLocalPolicyXmlStandalone[] = "yes";

// The file starts with the UTF-8 byte-order mark, then the UTF-8 text.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8ByteOrderMarkSize = 3;

// The kind attribute of the item of a list index: WhiteListType for 0-3, BlackListType
// for 4-7.
const WCHAR* ListKindAttribute(int list_index);
// The kind value of the item of a list index: its ListKind digit, "0" to "3".
WideString ListKindValue(int list_index);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_NAMES_H_
