// The eight rule lists of a policy, in list-index order: the four white lists (index =
// ListKind) and then the four black lists (index = 4 + ListKind). Each list owns its
// records, which are allocated one by one.
#ifndef EDR_PLUGIN_POLICY_POLICY_LISTS_H_
#define EDR_PLUGIN_POLICY_POLICY_LISTS_H_

#include <memory>
#include <vector>

#include "plugin/policy/records.h"

enum ListIndex : int {
  kProcessWhiteList = 0,
  kIpWhiteList = 1,
  kRegKeyWhiteList = 2,
  kDnsWhiteList = 3,
  kProcessBlackList = 4,
  kIpBlackList = 5,
  kRegKeyBlackList = 6,
  kDnsBlackList = 7,
};
constexpr int kListCount = 8;

inline bool IsBlackList(int index) { return index >= 4; }
// The ListKind digit of a list: '0' process, '1' IP address, '2' registry key, '3' DNS.
inline char ListKindDigit(int index) { return static_cast<char>('0' + index % 4); }
// "process white list", "DNS black list", ...: for log lines.
const char* ListName(int index);

template <typename Item>
using ItemList = std::vector<std::unique_ptr<Item>>;

struct PolicyLists {
  ItemList<ProcessWhiteItem> processWhite;
  ItemList<IpWhiteItem> ipWhite;
  ItemList<RegKeyWhiteItem> regKeyWhite;
  ItemList<DnsWhiteItem> dnsWhite;
  ItemList<ProcessBlackItem> processBlack;
  ItemList<IpBlackItem> ipBlack;
  ItemList<RegKeyBlackItem> regKeyBlack;
  ItemList<DnsBlackItem> dnsBlack;
};

// Calls visit(index, list) for the eight lists in list-index order.
template <typename Lists, typename Visit>
void ForEachList(Lists& lists, Visit&& visit) {
  visit(kProcessWhiteList, lists.processWhite);
  visit(kIpWhiteList, lists.ipWhite);
  visit(kRegKeyWhiteList, lists.regKeyWhite);
  visit(kDnsWhiteList, lists.dnsWhite);
  visit(kProcessBlackList, lists.processBlack);
  visit(kIpBlackList, lists.ipBlack);
  visit(kRegKeyBlackList, lists.regKeyBlack);
  visit(kDnsBlackList, lists.dnsBlack);
}

// Calls visit(index, a's list, b's list) for the lists of one index, in list-index order.
template <typename ListsA, typename ListsB, typename Visit>
void ForEachListPair(ListsA& a, ListsB& b, Visit&& visit) {
  visit(kProcessWhiteList, a.processWhite, b.processWhite);
  visit(kIpWhiteList, a.ipWhite, b.ipWhite);
  visit(kRegKeyWhiteList, a.regKeyWhite, b.regKeyWhite);
  visit(kDnsWhiteList, a.dnsWhite, b.dnsWhite);
  visit(kProcessBlackList, a.processBlack, b.processBlack);
  visit(kIpBlackList, a.ipBlack, b.ipBlack);
  visit(kRegKeyBlackList, a.regKeyBlack, b.regKeyBlack);
  visit(kDnsBlackList, a.dnsBlack, b.dnsBlack);
}

// Allocates a record with every field empty; null when memory cannot be had.
template <typename Item>
std::unique_ptr<Item> NewItem() {
  return std::unique_ptr<Item>(new (std::nothrow) Item);
}

// The same, with room after the record for `units` wide characters, which TextsOf gives; null
// when memory cannot be had.
template <typename Item>
std::unique_ptr<Item> NewItemWithTexts(size_t units) {
  return std::unique_ptr<Item>(new (RecordAllocation::TextRoom{units}, std::nothrow) Item);
}
template <typename Item>
WCHAR* TextsOf(Item* record) {
  return reinterpret_cast<WCHAR*>(record + 1);
}

// Deletes every record of the list, front to back, and leaves it empty.
template <typename Item>
void EmptyList(ItemList<Item>& list) {
  for (auto& record : list) record.reset();
  list.clear();
}

bool AllListsEmpty(const PolicyLists& lists);
size_t RecordCount(const PolicyLists& lists);

// Empties all sixteen lists of the two sets, in the plug-in's order: current 0-3,
// received 0-3, current 4-7, received 4-7.
void ClearLists(PolicyLists& current, PolicyLists& received);

#endif  // EDR_PLUGIN_POLICY_POLICY_LISTS_H_
