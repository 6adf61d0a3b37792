#include "agent/host/store_view.h"

#include <sqlite3.h>
#include <strings.h>

#include "interfaces/store_tables.h"

namespace {

// Opens read-only: the viewer never creates the database.
sqlite3* OpenDatabase(const std::string& database) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  return db;
}

void ShowTable(sqlite3* db, const char* table, HostOutput* output) {
  sqlite3_stmt* statement = nullptr;
  const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY id";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    output->Record("table", {{"name", table}, {"rows", "0 (no such table yet)"}});
    return;
  }
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::pair<std::string, std::string>> row{{"table", table}};
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const unsigned char* value = sqlite3_column_text(statement, column);
      if (value == nullptr || *value == 0) continue;
      row.emplace_back(sqlite3_column_name(statement, column),
                       reinterpret_cast<const char*>(value));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  output->Record("table", {{"name", table}, {"rows", std::to_string(rows.size())}});
  for (const auto& row : rows) output->Record("row", row);
}

}  // namespace

std::vector<std::pair<std::string, long long>> CountTableRows(const std::string& database) {
  std::vector<std::pair<std::string, long long>> counts;
  sqlite3* db = OpenDatabase(database);
  for (const char* table : kPolicyTableNames) {
    long long count = 0;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM ") + table;
    if (db != nullptr &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    counts.emplace_back(table, count);
  }
  sqlite3_close(db);
  return counts;
}

bool IsPolicyTableName(const std::string& table) {
  for (const char* name : kPolicyTableNames) {
    if (strcasecmp(name, table.c_str()) == 0) return true;
  }
  return false;
}

bool ShowTables(const std::string& database, const std::string& table, HostOutput* output) {
  if (!table.empty() && !IsPolicyTableName(table)) return false;
  sqlite3* db = OpenDatabase(database);
  if (db == nullptr) {
    output->Record("store", {{"database", database}, {"state", "not created yet"}});
    return true;
  }
  for (const char* name : kPolicyTableNames) {
    if (table.empty() || strcasecmp(name, table.c_str()) == 0) ShowTable(db, name, output);
  }
  sqlite3_close(db);
  return true;
}
