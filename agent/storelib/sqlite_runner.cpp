#include "agent/storelib/sqlite_runner.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "agent/storelib/failure_report.h"
#include "agent/storelib/store_settings.h"

namespace edr_store {

namespace {

// Owns one prepared statement.
class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt** out() { return &stmt_; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// While it lives, the connection refuses statements that would end or nest the caller's
// transaction: a batch element "COMMIT" would otherwise make a later failure unable to undo
// the statements before it.
class TransactionControlGuard {
 public:
  explicit TransactionControlGuard(sqlite3* db) : db_(db) {
    sqlite3_set_authorizer(db_, &Authorize, nullptr);
  }
  ~TransactionControlGuard() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
  TransactionControlGuard(const TransactionControlGuard&) = delete;
  TransactionControlGuard& operator=(const TransactionControlGuard&) = delete;

 private:
  static int Authorize(void*, int action, const char*, const char*, const char*, const char*) {
    return (action == SQLITE_TRANSACTION || action == SQLITE_SAVEPOINT) ? SQLITE_DENY : SQLITE_OK;
  }
  sqlite3* db_;
};

// Prepares `sql`, which must hold exactly one statement: an empty text, or a second statement
// after the first (anything but blanks and comments after its ';'), is refused, so that
// nothing appended to a statement runs.
int PrepareSingle(sqlite3* db, const char* sql, Statement* statement) {
  if (sql == nullptr) return SQLITE_MISUSE;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, statement->out(), &tail);
  if (rc != SQLITE_OK) return rc;
  if (statement->get() == nullptr) return SQLITE_ERROR;  // blanks or comments only
  if (tail != nullptr && *tail != '\0') {
    Statement rest;
    rc = sqlite3_prepare_v2(db, tail, -1, rest.out(), nullptr);
    if (rc != SQLITE_OK) return rc;
    if (rest.get() != nullptr) return SQLITE_ERROR;
  }
  return SQLITE_OK;
}

int StepToEnd(sqlite3_stmt* stmt) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int RunOne(sqlite3* db, const char* sql) {
  Statement statement;
  const int rc = PrepareSingle(db, sql, &statement);
  if (rc != SQLITE_OK) return rc;
  return StepToEnd(statement.get());
}

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void RollBackIfOpen(sqlite3* db) {
  // Some errors (a full disk, an I/O error) have already rolled the transaction back.
  if (sqlite3_get_autocommit(db) == 0) Exec(db, "ROLLBACK");
}

ColumnValue ReadColumn(sqlite3_stmt* stmt, int index) {
  ColumnValue column;
  const char* name = sqlite3_column_name(stmt, index);
  column.name = name != nullptr ? name : "";
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_INTEGER:
      column.type = kDbInteger;
      column.integer = sqlite3_column_int64(stmt, index);
      break;
    case SQLITE_FLOAT:
      column.type = kDbReal;
      column.real = sqlite3_column_double(stmt, index);
      break;
    case SQLITE_TEXT: {
      column.type = kDbText;
      const unsigned char* text = sqlite3_column_text(stmt, index);
      const int size = sqlite3_column_bytes(stmt, index);
      if (text != nullptr) column.bytes.assign(reinterpret_cast<const char*>(text), size);
      break;
    }
    case SQLITE_BLOB: {
      column.type = kDbBlob;
      const void* blob = sqlite3_column_blob(stmt, index);
      const int size = sqlite3_column_bytes(stmt, index);
      if (blob != nullptr) column.bytes.assign(static_cast<const char*>(blob), size);
      break;
    }
    default:
      column.type = kDbNull;
      break;
  }
  return column;
}

// SQLite's memory statistics take a process-wide lock around every allocation and free; the
// library reads none of them. The setting can only change before SQLite is initialised, and
// sqlite3_config may not run beside another thread's initialisation: SQLite's main mutex,
// which its initialisation holds while it sets up its allocator, keeps the two apart. When
// the host has initialised SQLite already, the call is refused and the host's settings stay.
void TurnOffMemoryStatisticsOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_mutex* const main = sqlite3_mutex_alloc(SQLITE_MUTEX_STATIC_MAIN);
    sqlite3_mutex_enter(main);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, kMemoryStatistics);
    sqlite3_mutex_leave(main);
  });
}

}  // namespace

Connection* OpenDatabase(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  TurnOffMemoryStatisticsOnce();
  std::unique_ptr<Connection> connection(new (std::nothrow) Connection());
  if (!connection) return nullptr;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path, &db, kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite's text for a link refused ("unable to open database file") does not say so.
    const bool link = db != nullptr && sqlite3_extended_errcode(db) == SQLITE_CANTOPEN_SYMLINK;
    ReportFailure(
        path, "cannot open",
        link ? "its path leads through a link, which is not followed" : FailureReason(db, rc));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, kDefaultBusyTimeoutMs);
  // The first statement reads the file: a file that is not a database fails here. The mode
  // cannot change while another connection writes in the old mode; the database then stays
  // usable as it is, so only a real failure counts.
  rc = Exec(db, kJournalModePragma);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
    ReportFailure(path, "cannot open", FailureReason(db, rc));
    sqlite3_close(db);
    return nullptr;
  }
  connection->db = db;
  return connection.release();
}

void CloseDatabase(Connection* connection) {
  sqlite3_close_v2(connection->db);
  delete connection;
}

int RunStatement(sqlite3* db, const char* sql, int32_t busy_timeout_ms) {
  sqlite3_busy_timeout(db, busy_timeout_ms);
  // A transaction left open by one statement would make every later batch on the handle fail.
  const TransactionControlGuard guard(db);
  return RunOne(db, sql);
}

int RunBatch(sqlite3* db, const char* const* statements, int32_t count, int32_t busy_timeout_ms) {
  if (count < 0 || (count > 0 && statements == nullptr)) return SQLITE_MISUSE;
  if (sqlite3_get_autocommit(db) == 0) return SQLITE_MISUSE;  // a transaction left open
  const char* const database = sqlite3_db_filename(db, "main");
  sqlite3_busy_timeout(db, busy_timeout_ms);
  int rc = Exec(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    ReportFailure(database, "the batch cannot begin", FailureReason(db, rc));
    return rc;
  }
  {
    const TransactionControlGuard guard(db);
    for (int32_t i = 0; i < count; ++i) {
      rc = RunOne(db, statements[i]);
      if (rc != SQLITE_OK) {
        ReportFailure(database,
                      "the batch failed at statement index " + std::to_string(i) + " of " +
                          std::to_string(count),
                      FailureReason(db, rc));
        RollBackIfOpen(db);
        return rc;
      }
    }
  }
  rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) {
    ReportFailure(database, "the batch cannot commit", FailureReason(db, rc));
    RollBackIfOpen(db);
    return rc;
  }
  return SQLITE_OK;
}

int RunQuery(sqlite3* db, const char* sql, DbRecord* record, int32_t busy_timeout_ms) {
  record->Clear();
  sqlite3_busy_timeout(db, busy_timeout_ms);
  const TransactionControlGuard guard(db);
  Statement statement;
  int rc = PrepareSingle(db, sql, &statement);
  if (rc != SQLITE_OK) return rc;
  // A read changes nothing.
  if (!sqlite3_stmt_readonly(statement.get())) return SQLITE_READONLY;
  const int columns = sqlite3_column_count(statement.get());
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    std::vector<ColumnValue> row;
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(ReadColumn(statement.get(), i));
    record->AddRow(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    record->Clear();
    return rc;
  }
  return SQLITE_OK;
}

}  // namespace edr_store
