// Deciding whether a delivered policy differs from the one applied last.
#ifndef EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_
#define EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/policy/policy_lists.h"

// Equal when the counts match and every record of `current` has an equal record somewhere
// in `received`. Order is ignored; this is not a one-to-one pairing, so [A, A] matches
// [A, B] while [A, B] does not match [A, A]. Linear in expected time: past the records that
// pair up in order, the received records are looked up by a hash that agrees with
// ItemsEqual, in an open-addressed table of their positions (one allocation, not one per
// record).
template <typename Item>
bool ListsEqual(const ItemList<Item>& current, const ItemList<Item>& received) {
  if (current.size() != received.size()) return false;
  // A policy delivered again mostly comes in the same order: the records that pair up in
  // order need no look-up, and when all of them do, no table is made.
  size_t in_order = 0;
  while (in_order < current.size() && ItemsEqual(*current[in_order], *received[in_order])) {
    ++in_order;
  }
  if (in_order == current.size()) return true;
  struct Slot {
    size_t hash;
    const Item* item;  // null: the slot is free
  };
  size_t capacity = 16;
  while (capacity < received.size() * 2) capacity *= 2;
  std::vector<Slot> table(capacity, Slot{0, nullptr});
  const size_t mask = capacity - 1;
  // The slot of an equal record, or the free slot where the probe for one ended.
  const auto find = [&](const Item& item, size_t hash) -> Slot& {
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
      Slot& slot = table[index];
      if (slot.item == nullptr || (slot.hash == hash && ItemsEqual(*slot.item, item))) return slot;
    }
  };
  for (const auto& r : received) {
    const size_t hash = ItemHash(*r);
    Slot& slot = find(*r, hash);
    if (slot.item == nullptr) slot = Slot{hash, r.get()};  // an equal one is there already
  }
  for (size_t i = in_order; i < current.size(); ++i) {
    if (find(*current[i], ItemHash(*current[i])).item == nullptr) return false;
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

// What DetectPolicyChange logs and sets for lists known to be the same records: every list
// unchanged. True.
bool LogListsUnchanged(ChangeFlags* flags);

#endif  // EDR_PLUGIN_CHANGE_CHANGE_DETECTION_H_
