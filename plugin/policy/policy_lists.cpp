#include "plugin/policy/policy_lists.h"

#include "interfaces/plugin_log_texts.h"

static_assert(kPluginLogListCount == kListCount, "the log names every list");

const char* ListName(int index) {
  return (index >= 0 && index < kListCount) ? kListNameTexts[index].utf8 : "unknown list";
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
