// The store library's work on SQLite, behind the exports. Every function here reports failure
// by a non-zero SQLite result code and throws nothing of its own.
#ifndef EDR_AGENT_STORELIB_SQLITE_RUNNER_H_
#define EDR_AGENT_STORELIB_SQLITE_RUNNER_H_

#include <sqlite3.h>

#include <cstdint>
#include <mutex>

#include "agent/storelib/db_record.h"

namespace edr_store {

// One handle of the library. SQLite's connection is opened without a mutex of its own: every
// call on the handle holds `lock` from start to end instead, one lock per call rather than
// two per SQLite function that the call makes.
struct Connection {
  sqlite3* db = nullptr;
  std::mutex lock;
};

// Opens (creating when missing) the database in WAL journal mode, so that other connections
// can read while a batch writes. Null on failure.
Connection* OpenDatabase(const char* path);
// Closes the connection and frees the handle; no other call on it may be under way.
void CloseDatabase(Connection* connection);

// Runs exactly one statement in the connection's current transaction state.
int RunStatement(sqlite3* db, const char* sql, int32_t busy_timeout_ms);

// Runs the statements in order inside BEGIN IMMEDIATE ... COMMIT; at the first failure
// everything is rolled back.
int RunBatch(sqlite3* db, const char* const* statements, int32_t count, int32_t busy_timeout_ms);

// Runs one read-only statement and copies all its rows into `record` (emptied first; left
// empty on failure).
int RunQuery(sqlite3* db, const char* sql, DbRecord* record, int32_t busy_timeout_ms);

}  // namespace edr_store

#endif  // EDR_AGENT_STORELIB_SQLITE_RUNNER_H_
