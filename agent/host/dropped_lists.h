// The lists of a delivered policy whose rules the plug-in drops without a word: each list
// holds the rules of the last enabled element that selects it, so an earlier enabled element
// that selects the same list is read and then replaced.
#ifndef EDR_AGENT_HOST_DROPPED_LISTS_H_
#define EDR_AGENT_HOST_DROPPED_LISTS_H_

#include <string>
#include <vector>

class FunParam;

struct DroppedList {
  int list = 0;                    // list index: white lists 0-3 by kind, black lists 4-7
  int element = 0;                 // the element's place among the policy's list elements, from 1
  int replaced_by = 0;             // the place of the element whose rules the list keeps
  std::vector<std::string> rules;  // as RuleText shows them
};

// In the elements' order, per list. The elements are walked as the plug-in's intake walks
// them: an element without items selects nothing; one selects the list of its WhiteListType
// and that of its BlackListType ("0".."3" exactly) when its state is exactly "enabled".
std::vector<DroppedList> FindDroppedLists(const FunParam& policy);

#endif  // EDR_AGENT_HOST_DROPPED_LISTS_H_
