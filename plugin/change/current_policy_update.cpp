#include "plugin/change/current_policy_update.h"

#include <utility>

void UpdateCurrentPolicy(PolicyLists& current, PolicyLists& received) {
  ForEachListPair(current, received, [](int, auto& c, auto& r) {
    EmptyList(c);
    c = std::move(r);
    r.clear();  // a moved-from vector is valid but unspecified
  });
}
