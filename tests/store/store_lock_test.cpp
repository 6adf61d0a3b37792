// The lock that keeps writers of one store apart: its name, and a store whose lock cannot be
// had is left alone.
#include "plugin/store/store_lock.h"

#include <gtest/gtest.h>

#include <string>

#include "common/text_convert.h"
#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_rows.h"

namespace store_test {
namespace {

using edr_test::LogCapture;
using edr_test::SqliteRows;

TEST(StoreLockNameTest, NamesTheStoreByItsPathWithoutABackslash) {
  const std::string paths[] = {
      "/agent/bin/WhiteList.dat",
      "/agent/bin2/WhiteList.dat",
      "C:\\agent\\bin\\WhiteList.dat",
      "C:\\agent\\bin\\WhiteList.dat.old",
      "/a/" + std::string(400, 'x') + "/WhiteList.dat",
      "/代理/WhiteList.dat",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const WideString name = StoreLockName(path);
    EXPECT_EQ(name, StoreLockName(path));
    EXPECT_EQ(name.find(WIDE('\\')), WideString::npos);
    EXPECT_LT(name.size(), static_cast<size_t>(MAX_PATH));
    for (const std::string& other : paths) {
      if (other != path) {
        EXPECT_NE(name, StoreLockName(other)) << other;
      }
    }
  }
}

PolicyLists OneRule() {
  PolicyLists lists;
  auto item = NewItem<DnsBlackItem>();
  CopyWideToField(WIDE("bad.example.com"), item->DnsName);
  CopyWideToField(WIDE("p1"), item->PolicyId);
  lists.dnsBlack.push_back(std::move(item));
  return lists;
}

long long RowsOfP1(const AgentFolder& folder) {
  return SqliteRows(folder.DatabasePath())
      .CountWhere("dns_blacklist", "PolicyId", "p1")
      .value_or(-1);
}

// The name taken by another kind of object: the lock cannot be created.
TEST(StoreLockTest, AStoreWhoseLockCannotBeHadIsNeitherWrittenNorCleared) {
  const AgentFolder folder;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
  HANDLE const squatter =
      CreateEventW(nullptr, TRUE, FALSE, StoreLockName(folder.DatabasePath()).c_str());
  ASSERT_NE(squatter, nullptr);
  {
    const LogCapture log;
    EXPECT_EQ(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
    EXPECT_EQ(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.Count(kLogFailure), 2u);
    EXPECT_TRUE(
        log.HasWith(kLogFailure, {WIDE("store lock"), StoreLockName(folder.DatabasePath())}));
    EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
    EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 0u);  // no batch was tried
    EXPECT_EQ(RowsOfP1(folder), 1);
  }
  ASSERT_TRUE(CloseHandle(squatter));

  EXPECT_NE(WritePolicyTables(OneRule(), 0, 1, &counter), 0);
  EXPECT_EQ(RowsOfP1(folder), 2);
  EXPECT_NE(ClearTableData(WIDE("p1")), 0);
  EXPECT_EQ(RowsOfP1(folder), 0);
}

}  // namespace
}  // namespace store_test
