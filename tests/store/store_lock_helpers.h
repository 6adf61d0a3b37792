// What the tests of the store's lock share: one rule of the policy p1, its rows, and the lock
// file of a store.
#ifndef EDR_TESTS_STORE_STORE_LOCK_HELPERS_H_
#define EDR_TESTS_STORE_STORE_LOCK_HELPERS_H_

#include <string>
#include <utility>

#include "plugin/policy/policy_lists.h"
#include "tests/store/store_test_support.h"
#include "tests/support/sqlite_rows.h"
#include "text/text_convert.h"

namespace store_test {

inline PolicyLists OneRule() {
  PolicyLists lists;
  auto item = NewItem<DnsBlackItem>();
  CopyWideToField(WIDE("bad.example.com"), item->DnsName);
  CopyWideToField(WIDE("p1"), item->PolicyId);
  lists.dnsBlack.push_back(std::move(item));
  return lists;
}

inline long long RowsOfP1(const AgentFolder& folder) {
  return edr_test::SqliteRows(folder.DatabasePath())
      .CountWhere("dns_blacklist", "PolicyId", "p1")
      .value_or(-1);
}

inline std::string LockFileOf(const AgentFolder& folder) {
  return folder.DatabasePath() + ".writelock";
}

}  // namespace store_test

#endif  // EDR_TESTS_STORE_STORE_LOCK_HELPERS_H_
