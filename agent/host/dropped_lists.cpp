#include "agent/host/dropped_lists.h"

#include <utility>

#include "agent/host/rule_changes.h"
#include "agent/param/fun_param.h"
#include "text/text_convert.h"

namespace {

// The lists an element selects, by list index.
std::vector<int> ListsSelectedBy(const ParamElement& element) {
  std::vector<int> lists;
  if (element.FirstChild() == nullptr || element.Attribute(WIDE("state")) != WIDE("enabled")) {
    return lists;
  }
  const WideString white = element.Attribute(WIDE("WhiteListType"));
  const WideString black = element.Attribute(WIDE("BlackListType"));
  static const WCHAR* const kKinds[] = {WIDE("0"), WIDE("1"), WIDE("2"), WIDE("3")};
  for (int kind = 0; kind < 4; ++kind) {
    if (white == kKinds[kind]) lists.push_back(kind);
  }
  for (int kind = 0; kind < 4; ++kind) {
    if (black == kKinds[kind]) lists.push_back(4 + kind);
  }
  return lists;
}

// An item as a rule: its attributes, and for the process, IP address and registry key black
// lists the text below it, which the plug-in reads as the rule's AlarmContent.
std::string ItemRule(const ParamElement& item, int list) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (const ParamElement::AttributePair& attribute : item.Attributes()) {
    fields.emplace_back(WideToUtf8(attribute.first), WideToUtf8(attribute.second));
  }
  if (list >= 4 && list <= 6 && item.FirstChild() != nullptr) {
    fields.emplace_back("AlarmContent", WideToUtf8(item.FirstChild()->Text()));
  }
  return RuleText(fields);
}

}  // namespace

std::vector<DroppedList> FindDroppedLists(const FunParam& policy) {
  std::vector<DroppedList> dropped;
  // Per list, the element that has selected it last, and its place.
  const ParamElement* last[kRuleListCount] = {};
  int last_place[kRuleListCount] = {};
  int place = 0;
  for (const ParamElement* element = policy.FirstElement(); element != nullptr;
       element = element->NextSibling()) {
    if (element->IsTextNode()) continue;
    ++place;
    for (const int list : ListsSelectedBy(*element)) {
      if (last[list] != nullptr) {
        DroppedList replaced;
        replaced.list = list;
        replaced.element = last_place[list];
        for (const ParamElement* item = last[list]->FirstChild(); item != nullptr;
             item = item->NextSibling()) {
          replaced.rules.push_back(ItemRule(*item, list));
        }
        dropped.push_back(std::move(replaced));
      }
      last[list] = element;
      last_place[list] = place;
    }
  }
  for (DroppedList& replaced : dropped) replaced.replaced_by = last_place[replaced.list];
  return dropped;
}
