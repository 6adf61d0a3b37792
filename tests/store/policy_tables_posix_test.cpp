// The policy tables against a reader in another process, which only POSIX lets a test fork.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "plugin/store/policy_tables.h"
#include "tests/store/policy_lists_maker.h"
#include "tests/store/store_test_support.h"
#include "tests/support/policy_table_write.h"
#include "tests/support/sqlite_rows.h"

namespace store_test {
namespace {

using edr_test::QueryRows;

// Another process that holds a read transaction neither blocks the write nor sees half of it.
TEST(WritePolicyTablesTest, AReaderInAnotherProcessDoesNotBlockTheWrite) {
  const AgentFolder folder;
  const PolicyLists lists = MakeLists(kCounts, DistinctValue);
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(lists, 1, 1, &counter), 0);

  int to_parent[2];
  int to_child[2];
  ASSERT_EQ(pipe(to_parent), 0);
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The reader: its own connection, a read transaction held until the parent has written.
    sqlite3* db = nullptr;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_open_v2(folder.DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK ||
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT count(*) FROM PROCESS_WHITELIST", -1, &count, nullptr) !=
            SQLITE_OK) {
      _exit(2);
    }
    const auto count_rows = [count] {
      const int32_t rows = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
      sqlite3_reset(count);
      return rows;
    };
    const int32_t before = count_rows();
    char go = 0;
    if (write(to_parent[1], &before, sizeof(before)) != sizeof(before) ||
        read(to_child[0], &go, 1) != 1) {
      _exit(3);
    }
    const int32_t during = count_rows();
    const bool wrote = write(to_parent[1], &during, sizeof(during)) == sizeof(during);
    sqlite3_finalize(count);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    _exit(wrote ? 0 : 4);
  }
  close(to_parent[1]);
  close(to_child[0]);
  int32_t before = -1;
  ASSERT_EQ(read(to_parent[0], &before, sizeof(before)), static_cast<ssize_t>(sizeof(before)));

  const int32_t written = WritePolicyTablesForTest(lists, 1, 1, &counter);

  ASSERT_EQ(write(to_child[1], "g", 1), 1);
  int32_t during = -1;
  ASSERT_EQ(read(to_parent[0], &during, sizeof(during)), static_cast<ssize_t>(sizeof(during)));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(to_parent[0]);
  close(to_child[1]);

  EXPECT_NE(written, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(before, kCounts[kProcessWhiteList]);
  EXPECT_EQ(during, before);  // the reader kept its view of the table
  EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT id FROM PROCESS_WHITELIST").size(),
            2u * kCounts[kProcessWhiteList]);
}
}  // namespace
}  // namespace store_test
