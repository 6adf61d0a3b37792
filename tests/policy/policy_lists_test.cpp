// The eight lists: their order, EmptyList and ClearLists.
#include "plugin/policy/policy_lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

template <typename Item>
void AppendRecords(ItemList<Item>* list, int count) {
  for (int i = 0; i < count; ++i) list->push_back(NewItem<Item>());
}

// Gives all eight lists the same length, so per_list 2 makes 16 records.
PolicyLists ListsWithRecords(int per_list) {
  PolicyLists lists;
  ForEachList(lists, [&](int, auto& list) { AppendRecords(&list, per_list); });
  return lists;
}

std::vector<size_t> Sizes(const PolicyLists& lists) {
  std::vector<size_t> sizes;
  ForEachList(lists, [&](int, const auto& list) { sizes.push_back(list.size()); });
  return sizes;
}

TEST(PolicyListsTest, ListsAreVisitedInListIndexOrder) {
  PolicyLists lists;
  std::vector<const void*> visited;
  std::vector<int> indexes;
  // Addresses are collected along with indexes, so a list visited under another's index, or a copy
  // visited in its place, would fail the comparison below.
  ForEachList(lists, [&](int index, auto& list) {
    indexes.push_back(index);
    visited.push_back(&list);
  });
  EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(visited,
            (std::vector<const void*>{&lists.processWhite, &lists.ipWhite, &lists.regKeyWhite,
                                      &lists.dnsWhite, &lists.processBlack, &lists.ipBlack,
                                      &lists.regKeyBlack, &lists.dnsBlack}));
}

TEST(PolicyListsTest, EmptyListOfAnEmptyListLeavesItEmpty) {
  ItemList<DnsWhiteItem> list;
  // Emptying must also work when there is no record to delete.
  EmptyList(list);
  EXPECT_TRUE(list.empty());
}

TEST(PolicyListsTest, EmptyListDeletesEveryRecord) {
  ItemList<IpBlackItem> list;
  AppendRecords(&list, 3);
  EmptyList(list);
  EXPECT_TRUE(list.empty());
}

TEST(PolicyListsTest, ClearListsEmptiesAllSixteenLists) {
  PolicyLists current = ListsWithRecords(2);
  PolicyLists received = ListsWithRecords(3);
  // 8 lists of 2 and 8 of 3. Checking this first shows that the empty lists below are the work of
  // ClearLists.
  ASSERT_EQ(RecordCount(current) + RecordCount(received), 40u);
  ClearLists(current, received);
  const std::vector<size_t> none(kListCount, 0);
  EXPECT_EQ(Sizes(current), none);
  EXPECT_EQ(Sizes(received), none);
  EXPECT_TRUE(AllListsEmpty(current));
  EXPECT_TRUE(AllListsEmpty(received));
}

TEST(PolicyListsTest, ListKindOfEachIndex) {
  // The digit is the kind a policy writes in WhiteListType or BlackListType, and repeats after
  // four: index 1 and index 5 are both '1', the first white and the second black.
  const char digits[kListCount] = {'0', '1', '2', '3', '0', '1', '2', '3'};
  for (int index = 0; index < kListCount; ++index) {
    EXPECT_EQ(ListKindDigit(index), digits[index]) << index;
    EXPECT_EQ(IsBlackList(index), index >= 4) << index;
  }
}

}  // namespace
