/*
 * Lets a test look into a database over a connection separate from the code under test. Table,
 * column and count lookups all run through SqliteRows::Query, which reports a failed prepare or
 * step to gtest and returns the rows it has, so the test goes on. QueryRows, ColumnNames and
 * TableExists open a SqliteRows for one call and close it again. ExecSql stands apart: it has its
 * own writable connection and throws instead of reporting.
 */
#include "tests/support/sqlite_rows.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace edr_test {

const std::array<const char*, 8> kPolicyTables = {
    "PROCESS_WHITELIST", "IP_WHITELIST", "REGKEY_WHITELIST", "dns_whitelist",
    "PROCESS_BLACKLIST", "IP_BLACKLIST", "REGKEY_BLACKLIST", "dns_blacklist"};

namespace {

// A name as an SQL identifier, whatever characters it holds.
std::string QuotedName(const std::string& name) {
  // Identifiers cannot be bound as parameters, so they are quoted. An embedded quote is doubled:
  // a"b becomes "a""b".
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace

SqliteRows::SqliteRows(const std::string& database) {
  // Read-write without create, and query_only: a read-only connection could not checkpoint
  // at its close and would leave the -wal and -shm files behind.
  if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when the open fails, so the message is read from
    // it first and it must still be closed. The null db_ then makes Query return no rows.
    ADD_FAILURE() << "cannot open " << database << ": " << sqlite3_errmsg(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    return;
  }
  // A lock held by another connection is waited for, up to 5 s, before a statement fails as busy.
  sqlite3_busy_timeout(db_, 5000);
}

SqliteRows::~SqliteRows() { sqlite3_close(db_); }

std::vector<SqlRow> SqliteRows::Query(const std::string& sql,
                                      const std::vector<std::string>& values) const {
  std::vector<SqlRow> rows;
  if (db_ == nullptr) return rows;
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in the text is compiled; ExecSql is the one that runs several.
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot prepare " << sql << ": " << sqlite3_errmsg(db_);
    return rows;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // Parameters count from 1, so values[0] goes to ?1. SQLITE_TRANSIENT makes SQLite take its own
    // copy.
    sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(),
                      static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
  }
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
    SqlRow row;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      // The type is read before the text: sqlite3_column_text may convert the value, after which
      // its type is no longer defined.
      const int type = sqlite3_column_type(statement, i);
      const unsigned char* text = sqlite3_column_text(statement, i);
      // An SQL NULL gives a null pointer and is stored as empty text; only the type tells it from
      // an empty string.
      row.push_back(SqlValue{type, text != nullptr ? reinterpret_cast<const char*>(text) : ""});
    }
    rows.push_back(std::move(row));
  }
  // The loop ends on any code but SQLITE_ROW. After an error the rows read so far are still
  // returned.
  if (step != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
  sqlite3_finalize(statement);
  return rows;
}

bool SqliteRows::HasTable(const std::string& table) const {
  // SQLite matches table names without regard to ASCII case, but = on text does not: with NOCASE,
  // ip_whitelist finds IP_WHITELIST.
  return !Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                {table})
              .empty();
}

std::vector<std::string> SqliteRows::ColumnNames(const std::string& table) const {
  std::vector<std::string> names;
  for (const SqlRow& row : Query("SELECT name FROM pragma_table_info(?1) ORDER BY cid", {table})) {
    names.push_back(row.at(0).text);
  }
  return names;
}

std::optional<long long> SqliteRows::Count(const std::string& table) const {
  return CountOf(table, "", {});
}

std::optional<long long> SqliteRows::CountWhere(const std::string& table, const std::string& column,
                                                const std::string& value) const {
  return CountOf(table, " WHERE " + QuotedName(column) + " = ?1", {value});
}

std::optional<long long> SqliteRows::CountOf(const std::string& table, const std::string& condition,
                                             const std::vector<std::string>& values) const {
  // Asked first because a SELECT on a missing table would fail to prepare and so fail the test;
  // here it is just an empty optional.
  if (!HasTable(table)) return std::nullopt;
  const std::vector<SqlRow> rows =
      Query("SELECT count(*) FROM " + QuotedName(table) + condition, values);
  // count(*) gives one row even for an empty table, so no row means the query failed.
  if (rows.empty()) return std::nullopt;
  return std::stoll(rows[0].at(0).text);
}

std::vector<SqlRow> QueryRows(const std::string& database, const std::string& sql,
                              const std::vector<std::string>& values) {
  return SqliteRows(database).Query(sql, values);
}

std::vector<std::string> ColumnNames(const std::string& database, const std::string& table) {
  return SqliteRows(database).ColumnNames(table);
}

bool TableExists(const std::string& database, const std::string& table) {
  // The file is checked first, since SqliteRows does not create one and would report a missing
  // file as a test failure.
  return FileExists(database) && SqliteRows(database).HasTable(table);
}

void ExecSql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open(database.c_str(), &db);
  char* error = nullptr;
  const int rc =
      opened == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) : opened;
  // Copied now, because the next two calls free the memory that either message lives in.
  const std::string message = error != nullptr ? error : sqlite3_errmsg(db);
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot run " + sql + ": " + message);
}

}  // namespace edr_test
