#include "plugin/change/change_detection.h"

#include "interfaces/plugin_log_texts.h"
#include "plugin/base/plugin_log.h"

bool DetectPolicyChange(const PolicyLists& current, const PolicyLists& received,
                        ChangeFlags* flags) {
  *flags = ChangeFlags();
  bool all_equal = true;
  ForEachListPair(current, received, [&](int index, const auto& c, const auto& r) {
    const bool equal = ListsEqual(c, r);
    PluginLog(kListChangeTexts[index][equal ? 0 : 1].wide, kLogProgress);
    if (!equal) {
      all_equal = false;
      (IsBlackList(index) ? flags->blackListChanged : flags->whiteListChanged) = 1;
    }
  });
  return all_equal;
}

bool LogListsUnchanged(ChangeFlags* flags) {
  *flags = ChangeFlags();
  for (int index = 0; index < kListCount; ++index) {
    PluginLog(kListChangeTexts[index][0].wide, kLogProgress);
  }
  return true;
}
