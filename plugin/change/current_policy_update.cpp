#include "plugin/change/current_policy_update.h"

bool UpdateCurrentPolicy(PolicyLists& current, const PolicyLists& received) {
  bool complete = true;
  ForEachListPair(current, received, [&](int, auto& c, const auto& r) {
    if (!CopyListInto(c, r)) complete = false;
  });
  return complete;
}
