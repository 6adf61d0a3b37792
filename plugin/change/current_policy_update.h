// Making a changed policy the current one.
#ifndef EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
#define EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_

#include <new>

#include "plugin/policy/policy_lists.h"

// Makes `current` a copy of `received`, record by record; `received` keeps its records.
// False on exhausted memory: the current list then holds the records copied so far.
template <typename Item>
bool CopyListInto(ItemList<Item>& current, const ItemList<Item>& received) {
  EmptyList(current);
  try {
    current.reserve(received.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  try {
    for (const auto& record : received) {
      std::unique_ptr<Item> copy(new Item);
      CopyItem(copy.get(), record.get());
      current.push_back(std::move(copy));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// CopyListInto for the eight lists, in list-index order. False when a copy could not be
// made: the current lists are then incomplete and must not be written anywhere.
bool UpdateCurrentPolicy(PolicyLists& current, const PolicyLists& received);

#endif  // EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
