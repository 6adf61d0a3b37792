/*
 * Maps a list index to the attribute name and one-character value that mark that list's kind.
 */
#include "plugin/localfile/local_policy_names.h"

#include "plugin/policy/policy_lists.h"

const WCHAR* ListKindAttribute(int list_index) {
  return IsBlackList(list_index) ? kBlackListTypeAttribute : kWhiteListTypeAttribute;
}

WideString ListKindValue(int list_index) {
  return WideString(1, static_cast<WCHAR>(ListKindDigit(list_index)));
}
