// Making a changed policy the current one.
#ifndef EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
#define EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_

#include "plugin/policy/policy_lists.h"

// Makes the received lists the current ones, list by list in list-index order: their
// records move over, the earlier current records are deleted, and `received` is left
// empty. Nothing is copied, so nothing can fail half-way.
void UpdateCurrentPolicy(PolicyLists& current, PolicyLists& received);

#endif  // EDR_PLUGIN_CHANGE_CURRENT_POLICY_UPDATE_H_
