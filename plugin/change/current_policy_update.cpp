#include "plugin/change/current_policy_update.h"

void UpdateCurrentPolicy(PolicyLists& current, const PolicyLists& received) {
  ForEachListPair(current, received, [](int, auto& c, const auto& r) { CopyListInto(c, r); });
}
