// The store library itself, through its exports as the plug-in loads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/store/db_opt.h"
#include "tests/store/store_test_support.h"
#include "tests/support/sqlite_rows.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::FileExists;
using edr_test::QueryRows;
using edr_test::SqlRow;
using edr_test::TableExists;

// Gives each test a folder of its own with the library loaded from it. GoogleTest builds a new
// fixture for every test, so no database carries over. Handles from Open are collected and closed
// in TearDown, before the members are destroyed; folder_ is declared first and so is destroyed
// last, after the loaded entry points in db_.
class StoreLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadStoreLibrary(BytesToWide(folder_.LibraryPath(), CP_UTF8), &db_), 1);
    // The 1 checked above is not proof of a load, because the loader also gives 1 when nothing was
    // loaded; the pointer settles it.
    ASSERT_NE(db_.executeBatch, nullptr);
  }

  // Opens the folder's database; closed by the fixture.
  DbHandle Open() {
    DbHandle handle = db_.open(folder_.DatabasePath().c_str(), 0);
    // A failed open is not recorded but still returned as null, so each caller checks the handle
    // itself.
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  void TearDown() override {
    // This also runs after a failed assertion in the test body. A test must not close a handle it
    // got from Open, or it would be closed twice.
    for (DbHandle handle : handles_) db_.close(handle);
  }

  // Returns the library's own result, where 0 means success, the reverse of ExecuteBatch in the
  // plug-in. The pointers borrow the text of `statements`, which therefore has to outlive the
  // call.
  int32_t Batch(DbHandle handle, const std::vector<std::string>& statements) {
    std::vector<const char*> texts;
    texts.reserve(statements.size());
    for (const std::string& statement : statements) texts.push_back(statement.c_str());
    return db_.executeBatch(handle, texts.data(), static_cast<int32_t>(texts.size()), 5000);
  }

  AgentFolder folder_;
  CDBOpt db_;
  std::vector<DbHandle> handles_;
};

TEST_F(StoreLibraryTest, OpenCreatesTheDatabaseInWalMode) {
  ASSERT_FALSE(FileExists(folder_.DatabasePath()));
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(FileExists(folder_.DatabasePath()));
  // WAL mode is stored in the database file, so a query made by path, apart from the handle above,
  // sees it too.
  EXPECT_EQ(QueryRows(folder_.DatabasePath(), "PRAGMA journal_mode").at(0).at(0).text, "wal");
}

TEST_F(StoreLibraryTest, OpenFailsWhereNoDatabaseCanBe) {
  // The parent folder does not exist, and SQLite creates a database file but no folders.
  EXPECT_EQ(
      db_.open(edr_test::JoinPath(folder_.path(), edr_test::JoinPath("missing", "WhiteList.dat"))
                   .c_str(),
               0),
      nullptr);
  std::FILE* file = std::fopen(folder_.DatabasePath().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("this is no database, only some text that is long enough for a header", file);
  std::fclose(file);
  // SQLite by itself reads a file's header only on first use, so a null handle here means that
  // open has already looked at the contents.
  EXPECT_EQ(db_.open(folder_.DatabasePath().c_str(), 0), nullptr);
}

struct BatchElementCase {
  const char* element;
  bool accepted;
};

// GoogleTest finds this by its name and prints the SQL text on a failure instead of the raw bytes
// of the struct.
void PrintTo(const BatchElementCase& element, std::ostream* out) {
  *out << '"' << element.element << '"';
}

// The fixture is a plain Test that TEST_F uses as well, so the parameter is added through
// WithParamInterface.
class BatchElementTest : public StoreLibraryTest,
                         public ::testing::WithParamInterface<BatchElementCase> {};

// Each element is exactly one statement: whatever follows it, other than blanks and
// comments, fails the batch, and the batch leaves nothing behind.
TEST_P(BatchElementTest, RunsExactlyOneStatementPerElement) {
  const DbHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Batch(handle, {"CREATE TABLE keep(a)", "INSERT INTO keep VALUES(1)"}), 0);

  // The valid first element is the probe. If the second is accepted, the rows are 1, 2 and 3; if
  // it is refused, row 2 must vanish with it and only row 1 from the earlier batch stays.
  const int32_t result = Batch(handle, {"INSERT INTO keep VALUES(2)", GetParam().element});

  const std::vector<SqlRow> rows = QueryRows(folder_.DatabasePath(), "SELECT a FROM keep");
  if (GetParam().accepted) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rows.size(), 3u);
  } else {
    EXPECT_NE(result, 0);
    ASSERT_EQ(rows.size(), 1u);  // the first element was rolled back too
    EXPECT_EQ(rows[0][0].text, "1");
  }
  EXPECT_TRUE(TableExists(folder_.DatabasePath(), "keep"));
  // Checked for each element, though only one tries to create this table; the check on `keep`
  // above does the same for the element that tries to drop it.
  EXPECT_FALSE(TableExists(folder_.DatabasePath(), "smuggled"));
}

INSTANTIATE_TEST_SUITE_P(
    Elements, BatchElementTest,
    ::testing::Values(BatchElementCase{"INSERT INTO keep VALUES(3);", true},
                      BatchElementCase{"INSERT INTO keep VALUES(3)  ", true},
                      BatchElementCase{"INSERT INTO keep VALUES(3); -- a comment", true},
                      BatchElementCase{"INSERT INTO keep VALUES(3); DROP TABLE keep", false},
                      BatchElementCase{"INSERT INTO keep VALUES(3);CREATE TABLE smuggled(a);",
                                       false},
                      BatchElementCase{"INSERT INTO keep VALUES(3); garbage", false},
                      BatchElementCase{"", false}, BatchElementCase{"  -- only a comment", false},
                      BatchElementCase{"INSERT INTO nowhere VALUES(3)", false},
                      // A statement that ended the batch's transaction would make a later failure
                      // unable to undo what came before it.
                      BatchElementCase{"COMMIT", false}, BatchElementCase{"ROLLBACK", false},
                      BatchElementCase{"BEGIN", false}, BatchElementCase{"SAVEPOINT s", false}));

TEST_F(StoreLibraryTest, ReadGivesEveryRowAndColumnWithItsType) {
  const DbHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  // The values are picked for their edges: 9000000000 does not fit in 32 bits, 'x''y' is the SQL
  // spelling of x'y, and x'00ff' begins with a zero byte.
  ASSERT_EQ(Batch(handle, {"CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n)",
                           "INSERT INTO t VALUES(9000000000, 1.5, 'x''y', x'00ff', NULL)",
                           "INSERT INTO t VALUES(-3, 0, '中', x'', NULL)"}),
            0);
  IDbRecord* record = nullptr;
  db_.newRecord(&record);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(
      db_.read(handle, "select i, r, s, b, n as none from t order by i desc", 0, 0, record, 5000),
      0);

  // Descending order on `i` puts the row with 9000000000 first and the one with -3 second.
  IDbRow* first = record->FirstRow();
  ASSERT_NE(first, nullptr);
  DbValue value{};
  // GetValue returns nonzero when the column is found, whereas read returns 0 on success.
  ASSERT_NE(first->GetValue("i", &value), 0);
  EXPECT_EQ(value.type, kDbInteger);
  EXPECT_EQ(value.integer, 9000000000LL);
  ASSERT_NE(first->GetValue("r", &value), 0);
  EXPECT_EQ(value.type, kDbReal);
  EXPECT_EQ(value.real, 1.5);
  ASSERT_NE(first->GetValue("s", &value), 0);
  EXPECT_EQ(value.type, kDbText);
  EXPECT_EQ(std::string(value.text, value.size), "x'y");
  ASSERT_NE(first->GetValue("b", &value), 0);
  EXPECT_EQ(value.type, kDbBlob);
  // The expected string is given its length of 2, since its leading zero byte would otherwise end
  // it at once. For the same reason the value has to be taken with its size.
  EXPECT_EQ(std::string(value.text, value.size), std::string("\0\xff", 2));
  ASSERT_NE(first->GetValue("none", &value), 0);
  EXPECT_EQ(value.type, kDbNull);
  EXPECT_EQ(first->GetValue("n", &value), 0);  // named as the query named it
  EXPECT_EQ(first->ColumnCount(), 5);

  IDbRow* second = record->NextRow();
  ASSERT_NE(second, nullptr);
  const char* name = nullptr;
  // Columns count from zero, so 2 is `s`, and 5 is one past the last of the five and fails.
  ASSERT_NE(second->GetColumn(2, &name, &value), 0);
  EXPECT_STREQ(name, "s");
  EXPECT_EQ(std::string(value.text, value.size), "中");
  EXPECT_EQ(second->GetColumn(5, &name, &value), 0);
  EXPECT_EQ(record->NextRow(), nullptr);
  EXPECT_EQ(record->FirstRow(), first);  // the walk restarts

  // The rows were reached through the record, so it is freed only after their last use.
  db_.freeRecord(record);
}

TEST_F(StoreLibraryTest, ReadRefusesWhatIsNotOneQuery) {
  const DbHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Batch(handle, {"CREATE TABLE keep(a)", "INSERT INTO keep VALUES(1)"}), 0);
  IDbRecord* record = nullptr;
  db_.newRecord(&record);
  ASSERT_NE(record, nullptr);
  // Each is refused for its own reason: a statement that changes data, a second statement after a
  // query, a table that does not exist, and a statement that yields no columns.
  const char* const refused[] = {"DELETE FROM keep", "select a from keep; DELETE FROM keep",
                                 "select a from missing", "BEGIN"};
  for (const char* sql : refused) {
    EXPECT_NE(db_.read(handle, sql, 0, 0, record, 5000), 0) << sql;
    // The same record serves all the calls, and after each refusal it must hold no row.
    EXPECT_EQ(record->FirstRow(), nullptr) << sql;
  }
  // The row is still there, so neither the plain DELETE nor the one behind the query took effect.
  EXPECT_EQ(QueryRows(folder_.DatabasePath(), "SELECT a FROM keep").size(), 1u);
  db_.freeRecord(record);
}

TEST_F(StoreLibraryTest, ExecuteRunsOneStatement) {
  const DbHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(db_.execute(handle, "CREATE TABLE keep(a)", 5000), 0);
  // The INSERT in front of the semicolon is valid by itself, yet the empty table below shows that
  // it leaves no row either.
  EXPECT_NE(db_.execute(handle, "INSERT INTO keep VALUES(1); DROP TABLE keep", 5000), 0);
  EXPECT_TRUE(TableExists(folder_.DatabasePath(), "keep"));
  EXPECT_TRUE(QueryRows(folder_.DatabasePath(), "SELECT a FROM keep").empty());
}

// Writers on several threads, each with its own handle, wait for each other within the busy
// timeout instead of failing.
TEST_F(StoreLibraryTest, ThreadsWithTheirOwnHandlesAllWrite) {
  constexpr int kThreads = 4;
  constexpr int kBatches = 20;
  const DbHandle setup = Open();
  ASSERT_NE(setup, nullptr);
  ASSERT_EQ(Batch(setup, {"CREATE TABLE t(thread, n)"}), 0);
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t, &failures] {
      // Opened directly and not through Open, which would append to the shared handles_ from
      // several threads at once. The thread therefore closes the handle itself.
      const DbHandle handle = db_.open(folder_.DatabasePath().c_str(), 0);
      if (handle == nullptr) {
        // A failed open counts as all 20 batches failed, so the thread cannot pass by writing
        // nothing.
        failures[t] = kBatches;
        return;
      }
      for (int n = 0; n < kBatches; ++n) {
        const std::string insert =
            "INSERT INTO t VALUES(" + std::to_string(t) + "," + std::to_string(n) + ")";
        // The same row goes in twice, which makes each batch a transaction of two writes. The
        // total is 4 threads times 20 batches times 2, or 160 rows.
        const char* const statements[] = {insert.c_str(), insert.c_str()};
        failures[t] += db_.executeBatch(handle, statements, 2, 5000) != 0;
      }
      db_.close(handle);
    });
  }
  // All threads must have ended before the failures are read and before the fixture's members go
  // away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
  EXPECT_EQ(QueryRows(folder_.DatabasePath(), "SELECT n FROM t").size(),
            static_cast<size_t>(kThreads * kBatches * 2));
}

TEST_F(StoreLibraryTest, NullArgumentsFailWithoutHarm) {
  EXPECT_EQ(db_.open(nullptr, 0), nullptr);
  // These two calls return nothing to check; the test only needs them to come back.
  db_.close(nullptr);
  db_.freeRecord(nullptr);
  EXPECT_NE(db_.executeBatch(nullptr, nullptr, 0, 5000), 0);
  const DbHandle handle = Open();
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(db_.executeBatch(handle, nullptr, 1, 5000), 0);
  EXPECT_NE(db_.read(handle, "select 1", 0, 0, nullptr, 5000), 0);
  // The null comes after a valid statement, so the missing table at the end shows that the CREATE
  // did not survive the refused batch.
  const char* const with_null[] = {"CREATE TABLE keep(a)", nullptr};
  EXPECT_NE(db_.executeBatch(handle, with_null, 2, 5000), 0);
  EXPECT_FALSE(TableExists(folder_.DatabasePath(), "keep"));
}

// The one-result reading of the library's load: its 1 for "all loaded" and its 1 for "not
// loaded at all" are told apart.
TEST(StoreEntryPointsTest, AreOkOnlyWhenAllSevenAreLoaded) {
  struct Case {
    StoreLibrary library;
    StatusCode code;
    bool batch_loaded;
  };
  // Both failures leave executeBatch null, so only the status code tells a library that lacks the
  // export from one that is absent.
  const Case cases[] = {
      {StoreLibrary::kFull, StatusCode::kOk, true},
      {StoreLibrary::kWithoutBatch, StatusCode::kRefused, false},
      {StoreLibrary::kNone, StatusCode::kUnavailable, false},
  };
  for (const Case& c : cases) {
    const AgentFolder folder(c.library);
    // A new object for each case, so no pointer from the full library can carry over into the next
    // one.
    CDBOpt dbopt;
    const Status loaded = LoadStoreEntryPoints(BytesToWide(folder.LibraryPath(), CP_UTF8), &dbopt);
    EXPECT_EQ(loaded.code(), c.code) << folder.LibraryPath();
    EXPECT_EQ(dbopt.executeBatch != nullptr, c.batch_loaded) << folder.LibraryPath();
  }
}

}  // namespace
}  // namespace store_test
