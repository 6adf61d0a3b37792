#include "agent/host/store_view.h"

#include <sqlite3.h>
#include <strings.h>

#include <filesystem>
#include <mutex>

#include "agent/host/host_platform.h"
#include "interfaces/store_tables.h"

namespace {

// The host's look before the steps is the process's first use of SQLite, which the store
// library's own choice then cannot change any more: SQLite's memory statistics, which nothing
// in the process reads, would stay on and take a process-wide lock around every allocation of
// the plug-in's batches. The setting can change only before SQLite is initialised, and not
// beside another thread's initialisation, which holds SQLite's main mutex.
void TurnOffMemoryStatisticsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_mutex* const main = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN);
    sqlite3_mutex_enter(main);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    sqlite3_mutex_leave(main);
  });
}

// Opens read-only: the viewer never creates the database.
sqlite3* OpenDatabase(const std::string& database) {
  TurnOffMemoryStatisticsOnce();
  sqlite3* db = nullptr;
  // Never through a link, as the store library opens it: a link at the store's name would
  // have this reader make the -shm and -wal beside what it leads to.
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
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
  // Counting visits every page of every table, before and after each step: mapped, they are
  // not each read into a buffer of their own (a third of the time for a policy's store).
  if (db != nullptr) sqlite3_exec(db, "PRAGMA mmap_size=268435456", nullptr, nullptr, nullptr);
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

namespace {

// One SQLite backup of the whole database, read through a read-only connection: SQLite's
// result code, and its message when that is not SQLITE_DONE.
int BackUp(const std::string& database, const std::string& copy, std::string* error) {
  sqlite3* source = OpenDatabase(database);
  sqlite3* target = nullptr;
  int result = SQLITE_CANTOPEN;
  if (source == nullptr) {
    *error = "cannot open " + database;
  } else if (sqlite3_open_v2(copy.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             nullptr) != SQLITE_OK) {
    *error = "cannot make " + copy + ": " + sqlite3_errmsg(target);
  } else if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main")) {
    result = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE) *error = database + ": " + sqlite3_errstr(result);
  } else {
    result = sqlite3_errcode(target);
    *error = sqlite3_errmsg(target);
  }
  sqlite3_close(target);
  sqlite3_close(source);
  return result;
}

}  // namespace

bool CopyDatabase(const std::string& database, const std::string& copy, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::file_status status = fs::symlink_status(host_paths::NativePath(database), code);
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) {
    // What stands at the store's name stands there in the copy too.
    fs::create_directory(host_paths::NativePath(copy), code);
  } else {
    const int result = BackUp(database, copy, error);
    if (result != SQLITE_DONE) {
      fs::remove(host_paths::NativePath(copy), code);
      if (result != SQLITE_NOTADB && result != SQLITE_CORRUPT) return false;
      code.clear();
      for (const char* suffix : {"", "-wal"}) {
        const fs::path from = host_paths::NativePath(database + suffix);
        if (fs::exists(from, code))
          fs::copy_file(from, host_paths::NativePath(copy + suffix), code);
        if (code) break;
      }
    }
  }
  if (code) *error = code.message();
  return !code;
}
