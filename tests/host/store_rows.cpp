/*
 * Counts rows in a SQLite file over one read-only connection that lasts as long as the object.
 * Both public counts first look the table up in sqlite_master, then run a query yielding a single
 * number; lookup and count alike go through CountOf, where a null handle gives -1.
 */
#include "tests/host/store_rows.h"

#include <gtest/gtest.h>

namespace edr_host_test {

const std::array<const char*, 8> kPolicyTables = {
    "PROCESS_WHITELIST", "IP_WHITELIST", "REGKEY_WHITELIST", "dns_whitelist",
    "PROCESS_BLACKLIST", "IP_BLACKLIST", "REGKEY_BLACKLIST", "dns_blacklist"};

StoreRows::StoreRows(const std::string& database) {
  if (sqlite3_open_v2(database.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << database << ": " << sqlite3_errmsg(db_);
    // SQLite usually hands back a handle even when opening fails, so it is closed here, after its
    // message is read; the null then keeps the destructor from closing it twice.
    sqlite3_close(db_);
    db_ = nullptr;
  }
}

StoreRows::~StoreRows() { sqlite3_close(db_); }

// The store creates only the tables of the side it writes: a table not there holds no rows.
bool StoreRows::HasTable(const std::string& table) const {
  // NOCASE follows SQLite's own matching of table names. A failed lookup gives -1, which counts as
  // absent.
  return CountOf(
             "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1 "
             "COLLATE NOCASE",
             &table) > 0;
}

long long StoreRows::Count(const std::string& table) const {
  // Without a connection HasTable is false too, so the handle tells -1 from 0.
  if (!HasTable(table)) return db_ == nullptr ? -1 : 0;
  return CountOf("SELECT count(*) FROM " + table, nullptr);
}

long long StoreRows::CountWhere(const std::string& table, const std::string& column,
                                const std::string& value) const {
  if (!HasTable(table)) return db_ == nullptr ? -1 : 0;
  return CountOf("SELECT count(*) FROM " + table + " WHERE " + column + " = ?1", &value);
}

// Table and column names come from the tests themselves; the value is bound.
long long StoreRows::CountOf(const std::string& sql, const std::string* value) const {
  if (db_ == nullptr) return -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
    return -1;
  }
  if (value != nullptr) {
    sqlite3_bind_text(statement, 1, value->data(), static_cast<int>(value->size()),
                      SQLITE_TRANSIENT);
  }
  const long long count =
      sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
  sqlite3_finalize(statement);
  return count;
}

}  // namespace edr_host_test
