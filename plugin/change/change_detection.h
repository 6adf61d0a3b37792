// Deciding whether a delivered policy differs from the one applied last.
#ifndef EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_
#define EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_

#include <cstdint>

#include "plugin/policy/policy_lists.h"

// Equal when the counts match and every record of `current` has an equal record somewhere
// in `received`. Order is ignored; this is not a one-to-one pairing, so [A, A] matches
// [A, B] while [A, B] does not match [A, A].
template <typename Item>
bool ListsEqual(const ItemList<Item>& current, const ItemList<Item>& received) {
  if (current.size() != received.size()) return false;
  for (const auto& c : current) {
    bool found = false;
    for (const auto& r : received) {
      if (ItemsEqual(*r, *c)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

struct ChangeFlags {
  int32_t whiteListChanged = 0;
  int32_t blackListChanged = 0;
};

// Compares the eight lists, logs one line per list, and sets the flags. True when every
// list is unchanged.
bool DetectPolicyChange(const PolicyLists& current, const PolicyLists& received,
                        ChangeFlags* flags);

#endif  // EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_
