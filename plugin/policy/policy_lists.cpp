/*
 * Names, counts and empties the rule lists; counting and emptying go through ForEachList, which
 * hands over each list with its index.
 */
#include "plugin/policy/policy_lists.h"

const char* ListName(int index) {
  static const char* const kNames[kListCount] = {
      "process white list", "IP address white list", "registry key white list", "DNS white list",
      "process black list", "IP address black list", "registry key black list", "DNS black list"};
  return (index >= 0 && index < kListCount) ? kNames[index] : "unknown list";
}

bool AllListsEmpty(const PolicyLists& lists) { return RecordCount(lists) == 0; }

size_t RecordCount(const PolicyLists& lists) {
  size_t count = 0;
  ForEachList(lists, [&](int, const auto& list) { count += list.size(); });
  return count;
}

void ClearLists(PolicyLists& current, PolicyLists& received) {
  // Every call visits all eight lists; only those from first to last, both included, are emptied.
  auto empty_range = [](PolicyLists& lists, int first, int last) {
    ForEachList(lists, [&](int index, auto& list) {
      if (index >= first && index <= last) EmptyList(list);
    });
  };
  empty_range(current, 0, 3);
  empty_range(received, 0, 3);
  empty_range(current, 4, 7);
  empty_range(received, 4, 7);
}
