// Finding the store, running a batch and reading a highest value, against real libraries in
// a real folder.
#include "plugin/store/store_access.h"

#include <gtest/gtest.h>

#include <string>

#include "plugin/base/plugin_log.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/sqlite_rows.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::ExecSql;
using edr_test::FileExists;
using edr_test::LogCapture;
using edr_test::QueryRows;
using edr_test::TableExists;

// The location of the folder that the test has made the executable's.
StoreLocation LocationOf(const AgentFolder& /*folder*/) {
  // EXPECT_EQ is used because ASSERT_EQ can only stop a function that returns void; after a failed
  // check the location is still returned as it was filled.
  StoreLocation location;
  EXPECT_EQ(InitStoreLocation(&location), 1);
  return location;
}

TEST(StoreLocationTest, LiesInTheExecutablesFolder) {
  const AgentFolder folder(StoreLibrary::kFull, "agent/bin");
  const LogCapture log;
  StoreLocation location;
  EXPECT_EQ(InitStoreLocation(&location), 1);
  // The library path is wide text, so the folder's UTF-8 path is converted before comparing; the
  // database path is compared as it is.
  EXPECT_EQ(location.libraryPath, BytesToWide(folder.LibraryPath(), CP_UTF8));
  EXPECT_EQ(location.databasePath, folder.DatabasePath());
  EXPECT_TRUE(log.Lines().empty());
}

TEST(StoreLocationTest, MissingLibraryIsReported) {
  const AgentFolder folder(StoreLibrary::kNone);
  const LogCapture log;
  StoreLocation location;
  EXPECT_EQ(InitStoreLocation(&location), 0);
  EXPECT_EQ(log.Count(kLogFailure, kLibraryMissing), 1u);
  EXPECT_EQ(location.databasePath, folder.DatabasePath());  // still filled
}

TEST(ExecuteBatchTest, RunsTheStatementsAndReportsSuccess) {
  const AgentFolder folder;
  const LogCapture log;
  // The capture has to exist before this call, because the success line counted below is logged
  // during it.
  EXPECT_EQ(ExecuteBatch({"CREATE TABLE t(a)", "INSERT INTO t VALUES('x')"}, LocationOf(folder)),
            1);
  EXPECT_EQ(log.Count(kLogProgress, kBatchSucceeded), 1u);
  // The single row shows that the statements ran in order, since the INSERT needs the table made
  // by the first one.
  EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT a FROM t").size(), 1u);
  EXPECT_EQ(OpenDescriptorsOf(folder.DatabasePath()), 0);
}

TEST(ExecuteBatchTest, OneBadStatementChangesNothingAndTheHandleIsClosed) {
  const AgentFolder folder;
  const StoreLocation location = LocationOf(folder);
  // This batch runs before the capture starts, so its own success line does not spoil the count of
  // zero below.
  ASSERT_EQ(ExecuteBatch({"CREATE TABLE t(a)"}, location), 1);
  const LogCapture log;
  const StoreDebugOutput debug;

  // The first two statements are valid and run before the third fails. The failing one is number
  // three, reported as index 2 of 3 because the index starts at zero.
  EXPECT_EQ(ExecuteBatch({"INSERT INTO t VALUES('x')", "CREATE TABLE u(b)",
                          "INSERT INTO missing VALUES('y')"},
                         location),
            0);

  EXPECT_EQ(log.Count(kLogFailure, kBatchFailed), 1u);
  // Together the two counts prove that the message appears once and at no level other than
  // failure.
  EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 1u);
  // The reason is SQLite's, with the statement that failed.
  EXPECT_TRUE(debug.HasLineWith({folder.DatabasePath(), "index 2 of 3", "no such table: missing"}));
  EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
  // Both the inserted row and the new table must be gone, so the rollback covers schema changes as
  // well as data.
  EXPECT_TRUE(QueryRows(folder.DatabasePath(), "SELECT a FROM t").empty());
  EXPECT_FALSE(TableExists(folder.DatabasePath(), "u"));
  EXPECT_EQ(OpenDescriptorsOf(folder.DatabasePath()), 0);
  EXPECT_FALSE(FileExists(folder.DatabasePath() + "-wal"));  // the last close checkpointed
}

TEST(ExecuteBatchTest, EmptyListDoesNothing) {
  const AgentFolder folder;
  const LogCapture log;
  // An empty list gives 0, the same result as a failure; only the silent log and the absent
  // database file show that nothing was tried.
  EXPECT_EQ(ExecuteBatch({}, LocationOf(folder)), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

TEST(ExecuteBatchTest, WithoutALibraryFailsSilently) {
  const AgentFolder folder(StoreLibrary::kNone);
  StoreLocation location;
  // The missing library is reported here, before the capture starts, so the empty log below speaks
  // for ExecuteBatch alone.
  ASSERT_EQ(InitStoreLocation(&location), 0);
  const LogCapture log;
  EXPECT_EQ(ExecuteBatch({"CREATE TABLE t(a)"}, location), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

TEST(ExecuteBatchTest, LibraryWithoutBatchExportFailsWithoutMessage) {
  const AgentFolder folder(StoreLibrary::kWithoutBatch);
  // LocationOf expects 1 here too: finding the store needs the library file, not its exports.
  const StoreLocation location = LocationOf(folder);
  const LogCapture log;
  EXPECT_EQ(ExecuteBatch({"CREATE TABLE t(a)"}, location), 0);
  EXPECT_TRUE(log.Lines().empty());
  // Starting at 5 shows that a failed read overwrites the output with 0 instead of leaving the
  // caller's old value.
  int64_t max = 5;
  EXPECT_EQ(ReadMaxValue(location, "id", "t", &max), 0);
  EXPECT_EQ(max, 0);
  EXPECT_FALSE(FileExists(folder.DatabasePath()));  // never opened
}

TEST(ExecuteBatchTest, ALibraryPathWithoutFolderIsNotLoaded) {
  const AgentFolder folder;
  StoreLocation location = LocationOf(folder);
  // The library is still in the folder and the database path stays valid, so the failure comes
  // from the bare file name alone.
  location.libraryPath = WIDE("edrtelmStore.dll");
  EXPECT_EQ(ExecuteBatch({"CREATE TABLE t(a)"}, location), 0);
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

struct MaxValueCase {
  const char* name;
  const char* setup;  // run before the read; null for none
  int32_t result;
  int64_t value;
};

class ReadMaxValueTest : public ::testing::TestWithParam<MaxValueCase> {};

TEST_P(ReadMaxValueTest, ReadsTheHighestId) {
  const AgentFolder folder;
  const StoreLocation location = LocationOf(folder);
  // This creates the database file, so the case without a setup meets an existing database that
  // lacks the table, not a missing file.
  ExecSql(folder.DatabasePath(), "CREATE TABLE other(id INTEGER PRIMARY KEY)");
  if (GetParam().setup != nullptr) ExecSql(folder.DatabasePath(), GetParam().setup);
  // No case expects 99, so an output that was left untouched fails the comparison.
  int64_t max = 99;
  EXPECT_EQ(ReadMaxValue(location, "id", "PROCESS_WHITELIST", &max), GetParam().result);
  EXPECT_EQ(max, GetParam().value);
  EXPECT_EQ(OpenDescriptorsOf(folder.DatabasePath()), 0);
}

// 41 is inserted between 5 and 17, so neither the first nor the last row gives the right answer by
// chance. In the last case the column has no declared type, so SQLite keeps 'zz' as text.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReadMaxValueTest,
    ::testing::Values(MaxValueCase{"Missing", nullptr, 0, 0},
                      MaxValueCase{"Empty",
                                   "CREATE TABLE PROCESS_WHITELIST(id INTEGER PRIMARY KEY)", 0, 0},
                      MaxValueCase{"HighestIs41",
                                   "CREATE TABLE PROCESS_WHITELIST(id INTEGER PRIMARY KEY);"
                                   "INSERT INTO PROCESS_WHITELIST VALUES(5),(41),(17)",
                                   1, 41},
                      MaxValueCase{"TextIsNoInteger",
                                   "CREATE TABLE PROCESS_WHITELIST(id);"
                                   "INSERT INTO PROCESS_WHITELIST VALUES('zz')",
                                   0, 0}),
    [](const ::testing::TestParamInfo<MaxValueCase>& info) { return info.param.name; });

}  // namespace
}  // namespace store_test
