// Reading a store database with the test's own SQLite connection, to see what the plug-in and
// the store library left in it.
#ifndef EDR_TESTS_SUPPORT_SQLITE_ROWS_H_
#define EDR_TESTS_SUPPORT_SQLITE_ROWS_H_

#include <array>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace edr_test {

// The eight policy tables in list-index order (white process, IP, registry, DNS, then black).
extern const std::array<const char*, 8> kPolicyTables;

// A value as SQLite gives it back: its storage class and its text form.
struct SqlValue {
  int type;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  std::string text;
};
using SqlRow = std::vector<SqlValue>;

// A connection to a database file that only reads (query_only): it never creates the file
// and changes nothing in it, yet as the last connection to close it checkpoints and removes
// the -wal and -shm files as every other connection would. Values are bound, never spliced
// into the SQL; table and column names come from the tests themselves. A database that cannot
// be opened, or a statement that fails, fails the test.
class SqliteRows {
 public:
  explicit SqliteRows(const std::string& database);
  ~SqliteRows();
  SqliteRows(const SqliteRows&) = delete;
  SqliteRows& operator=(const SqliteRows&) = delete;

  // Every row of `sql`, with `values` bound to ?1, ?2, ... in turn.
  std::vector<SqlRow> Query(const std::string& sql,
                            const std::vector<std::string>& values = {}) const;
  bool HasTable(const std::string& table) const;
  // The declared columns of a table, in order.
  std::vector<std::string> ColumnNames(const std::string& table) const;
  // The rows of a table; none when there is no such table.
  std::optional<long long> Count(const std::string& table) const;
  // The rows of a table whose `column` holds exactly `value`; none when there is no such table.
  std::optional<long long> CountWhere(const std::string& table, const std::string& column,
                                      const std::string& value) const;

 private:
  std::optional<long long> CountOf(const std::string& table, const std::string& condition,
                                   const std::vector<std::string>& values) const;
  sqlite3* db_ = nullptr;
};

// The same, each through a connection of its own.
std::vector<SqlRow> QueryRows(const std::string& database, const std::string& sql,
                              const std::vector<std::string>& values = {});
std::vector<std::string> ColumnNames(const std::string& database, const std::string& table);
// False also when there is no database file.
bool TableExists(const std::string& database, const std::string& table);

// A test's own setup: runs `sql` (one or more statements) on the database, creating it when
// there is none. Throws when a statement fails.
void ExecSql(const std::string& database, const std::string& sql);

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_SQLITE_ROWS_H_
