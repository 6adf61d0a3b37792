// Deciding whether a delivered policy differs from the one applied last.
#ifndef EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_
#define EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_

#include <cstdint>
#include <unordered_set>

#include "plugin/policy/policy_lists.h"

// Equal when the counts match and every record of `current` has an equal record somewhere
// in `received`. Order is ignored; this is not a one-to-one pairing, so [A, A] matches
// [A, B] while [A, B] does not match [A, A]. Linear in expected time: the received records
// are looked up by a hash that agrees with ItemsEqual.
template <typename Item>
bool ListsEqual(const ItemList<Item>& current, const ItemList<Item>& received) {
  if (current.size() != received.size()) return false;
  const auto hash = [](const Item* item) { return ItemHash(*item); };
  const auto equal = [](const Item* a, const Item* b) { return ItemsEqual(*a, *b); };
  std::unordered_set<const Item*, decltype(hash), decltype(equal)> lookup(received.size(), hash,
                                                                          equal);
  for (const auto& r : received) lookup.insert(r.get());
  for (const auto& c : current) {
    if (lookup.find(c.get()) == lookup.end()) return false;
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
