// Making a changed policy the current one.
#ifndef EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
#define EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_

#include "plugin/policy/policy_lists.h"

// Makes `current` a copy of `received`, record by record; `received` keeps its records.
// On exhausted memory the current list holds the records copied so far.
template <typename Item>
void CopyListInto(ItemList<Item>& current, const ItemList<Item>& received) {
  EmptyList(current);
  current.reserve(received.size());
  for (const auto& record : received) {
    std::unique_ptr<Item> copy(new (std::nothrow) Item);
    if (!copy) return;
    CopyItem(copy.get(), record.get());
    current.push_back(std::move(copy));
  }
}

// CopyListInto for the eight lists, in list-index order.
void UpdateCurrentPolicy(PolicyLists& current, const PolicyLists& received);

#endif  // EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
