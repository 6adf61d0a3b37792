/*
 * Compares the two policies list by list, logs a line for each pair, and folds the results into
 * two flags and one overall answer.
 */
#include "plugin/change/change_detection.h"

#include "plugin/base/plugin_log.h"

namespace {

struct ChangeMessages {
  const WCHAR* unchanged;
  const WCHAR* changed;
};

// Looked up by the index that ForEachListPair passes, so the rows must stay in list-index order.
const ChangeMessages kChangeMessages[kListCount] = {
    {WIDE("进程白名单未发生变化!"), WIDE("进程白名单已发生变化!")},
    {WIDE("IP地址白名单未发生变化!"), WIDE("IP地址白名单已发生变化!")},
    {WIDE("注册表白名单未发生变化!"), WIDE("注册表白名单已发生变化!")},
    {WIDE("DNS白名单未发生变化!"), WIDE("DNS白名单已发生变化!")},
    {WIDE("进程黑名单未发生变化!"), WIDE("进程黑名单已发生变化!")},
    {WIDE("IP地址黑名单未发生变化!"), WIDE("IP地址黑名单已发生变化!")},
    {WIDE("注册表黑名单未发生变化!"), WIDE("注册表黑名单已发生变化!")},
    {WIDE("DNS黑名单未发生变化!"), WIDE("DNS黑名单已发生变化!")},
};

}  // namespace

bool DetectPolicyChange(const PolicyLists& current, const PolicyLists& received,
                        ChangeFlags* flags) {
  *flags = ChangeFlags();
  // A difference does not end the walk: later lists still need their log line and may set the
  // other flag.
  bool all_equal = true;
  ForEachListPair(current, received, [&](int index, const auto& c, const auto& r) {
    const bool equal = ListsEqual(c, r);
    PluginLog(equal ? kChangeMessages[index].unchanged : kChangeMessages[index].changed,
              kLogProgress);
    if (!equal) {
      all_equal = false;
      (IsBlackList(index) ? flags->blackListChanged : flags->whiteListChanged) = 1;
    }
  });
  return all_equal;
}
