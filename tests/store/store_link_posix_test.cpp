// A link at the store's name: the store library opens nothing through it, and says why.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "plugin/base/plugin_log.h"
#include "plugin/store/db_opt.h"
#include "plugin/store/policy_tables.h"
#include "tests/store/store_lock_helpers.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"
#include "tests/support/temp_dir.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::LogCapture;

// WhiteList.dat is a link to a database name in another folder, which does not exist yet
// (`target_exists` false) or holds the tables already.
void ExpectNothingOpenedThroughTheLink(bool target_exists) {
  const AgentFolder folder;
  const edr_test::TempDir elsewhere;
  const std::string target = elsewhere.Join("linked.dat");
  if (target_exists) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(target.c_str(), &db), SQLITE_OK);
    const int created =
        sqlite3_exec(db, "CREATE TABLE other(id INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(created, SQLITE_OK);
  }
  const std::string listing_before = elsewhere.Listing();
  std::filesystem::create_symlink(target, folder.DatabasePath());

  {
    const LogCapture log;
    const StoreDebugOutput debug;
    int64_t counter = 0;
    EXPECT_EQ(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
    EXPECT_EQ(ClearTableData(WIDE("p1")), 0);
    EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
    EXPECT_TRUE(debug.HasLineWith({folder.DatabasePath(), "cannot open",
                                   "its path leads through a link, which is not "
                                   "followed"}))
        << testing::PrintToString(debug.Lines());

    CDBOpt db;
    ASSERT_EQ(LoadStoreLibrary(BytesToWide(folder.LibraryPath(), CP_UTF8), &db), 1);
    EXPECT_EQ(db.open(folder.DatabasePath().c_str(), 0), nullptr);
  }
  // Nothing was made or changed where the link leads, and the link is still a link.
  EXPECT_EQ(elsewhere.Listing(), listing_before);
  EXPECT_TRUE(std::filesystem::is_symlink(folder.DatabasePath()));
  EXPECT_FALSE(std::filesystem::exists(folder.DatabasePath() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(folder.DatabasePath() + "-shm"));

  // With the link gone the store is made in its own folder.
  std::filesystem::remove(folder.DatabasePath());
  int64_t counter = 0;
  EXPECT_NE(WritePolicyTablesForTest(OneRule(), 0, 1, &counter), 0);
  EXPECT_EQ(RowsOfP1(folder), 1);
  EXPECT_EQ(elsewhere.Listing(), listing_before);
}

TEST(StoreLinkTest, ALinkToNoDatabaseCreatesNothingWhereItLeads) {
  ExpectNothingOpenedThroughTheLink(false);
}

TEST(StoreLinkTest, ALinkToADatabaseOpensNeitherItNorItsJournals) {
  ExpectNothingOpenedThroughTheLink(true);
}

}  // namespace
}  // namespace store_test
