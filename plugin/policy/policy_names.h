// Names that the policy parameter and the local policy file share.
#ifndef EDR_PLUGIN_POLICY_POLICY_NAMES_H_
#define EDR_PLUGIN_POLICY_POLICY_NAMES_H_

#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

// The attributes that name a list's kind, with its ListKind digit as the value.
constexpr WCHAR kWhiteListTypeAttribute[] = WIDE("WhiteListType");
constexpr WCHAR kBlackListTypeAttribute[] = WIDE("BlackListType");
// Only elements whose state is exactly this count in a delivered policy.
constexpr WCHAR kStateAttribute[] = WIDE("state");

// Fields that a delivered policy does not give as attributes of the same name.
constexpr char kPolicyIdField[] = "PolicyId";          // the policy's plcId
constexpr char kAlarmContentField[] = "AlarmContent";  // the item's text

// The kind attribute of a list: WhiteListType for 0-3, BlackListType for 4-7.
inline const WCHAR* ListKindAttribute(int list_index) {
  return IsBlackList(list_index) ? kBlackListTypeAttribute : kWhiteListTypeAttribute;
}
// The kind value of a list: "0" process, "1" IP address, "2" registry key, "3" DNS.
inline WideString ListKindText(int list_index) {
  return WideString(1, static_cast<WCHAR>(ListKindDigit(list_index)));
}

#endif  // EDR_PLUGIN_POLICY_POLICY_NAMES_H_
