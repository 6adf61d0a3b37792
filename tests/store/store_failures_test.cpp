// A store that cannot take a write: the plug-in logs the failure as a failure, the store
// library tells SQLite's reason in the debugger output, and the next write after the fault
// has gone succeeds.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/temp_dir.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::LogCapture;
using edr_test::SqliteRows;

// One DNS white rule of policy p1.
PolicyLists OneRule() {
  PolicyLists lists;
  auto item = NewItem<DnsWhiteItem>();
  CopyWideToField(WIDE("1"), item->DnsType);
  CopyWideToField(WIDE("update.example.com"), item->DnsName);
  CopyWideToField(WIDE("p1"), item->PolicyId);
  lists.dnsWhite.push_back(std::move(item));
  return lists;
}

// Another connection that holds a write transaction on the database until it goes.
class WriteTransaction {
 public:
  explicit WriteTransaction(const std::string& database) {
    sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    begun_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~WriteTransaction() { sqlite3_close(db_); }  // rolls the transaction back
  bool begun() const { return begun_; }

 private:
  sqlite3* db_ = nullptr;
  bool begun_ = false;
};

struct FaultCase {
  const char* name;
  const char* reason;  // SQLite's text in the store library's line
  // Puts the fault in place; what it returns takes the fault away again when destroyed.
  std::function<std::shared_ptr<void>(const AgentFolder&)> fault;
};

class StoreFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(StoreFaultTest, IsLoggedAsAFailureWithSQLitesReasonAndTheNextWriteSucceeds) {
  const AgentFolder folder;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(OneRule(), 1, 0, &counter), 0);  // the tables exist
  {
    const std::shared_ptr<void> fault = GetParam().fault(folder);
    ASSERT_NE(fault, nullptr);
    const LogCapture log;
    const StoreDebugOutput debug;

    EXPECT_EQ(WritePolicyTablesForTest(OneRule(), 1, 0, &counter), 0);

    EXPECT_EQ(log.Count(kLogFailure, kBatchFailed), 1u);
    EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 1u);
    EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
    EXPECT_TRUE(debug.HasLineWith({folder.DatabasePath(), GetParam().reason}))
        << testing::PrintToString(debug.Lines());
  }
  const LogCapture log;
  EXPECT_NE(WritePolicyTablesForTest(OneRule(), 1, 0, &counter), 0);
  EXPECT_EQ(log.Count(kLogProgress, kBatchSucceeded), 1u);
  EXPECT_GE(
      SqliteRows(folder.DatabasePath()).CountWhere("dns_whitelist", "PolicyId", "p1").value_or(0),
      1);
}

INSTANTIATE_TEST_SUITE_P(Faults, StoreFaultTest,
                         ::testing::Values(
                             // Held past the library's busy timeout (the plug-in's 5000 ms).
                             FaultCase{"Busy", "database is locked",
                                       [](const AgentFolder& folder) -> std::shared_ptr<void> {
                                         auto holder = std::make_shared<WriteTransaction>(
                                             folder.DatabasePath());
                                         return holder->begun() ? holder : nullptr;
                                       }},
                             FaultCase{"Corrupt", "file is not a database",
                                       [](const AgentFolder& folder) -> std::shared_ptr<void> {
                                         std::string garbage;
                                         for (int i = 0; i < 8192; ++i)
                                           garbage.push_back(static_cast<char>(i * 131));
                                         std::remove((folder.DatabasePath() + "-wal").c_str());
                                         std::remove((folder.DatabasePath() + "-shm").c_str());
                                         edr_test::WriteFileBytes(folder.DatabasePath(), garbage);
                                         // Gone once the damaged file has been removed.
                                         return std::shared_ptr<void>(
                                             new int(0), [path = folder.DatabasePath()](void* p) {
                                               std::remove(path.c_str());
                                               delete static_cast<int*>(p);
                                             });
                                       }}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace store_test
