// The exports of the store library "edrtelmStore.dll". Nothing is thrown across them: each
// catches everything and reports a failure by its result.
#include <mutex>
#include <new>
#include <type_traits>

#include "agent/storelib/db_record.h"
#include "agent/storelib/sqlite_runner.h"
#include "interfaces/store_library_api.h"
#include "platform/win_api.h"

namespace {

// A failure that did not come from SQLite (memory, an argument that makes no sense).
constexpr int32_t kStoreFailure = SQLITE_ERROR;

edr_store::Connection* ToConnection(DbHandle handle) {
  return static_cast<edr_store::Connection*>(handle);
}

// Only records of this library can be filled or freed by it.
edr_store::DbRecord* ToRecord(IDbRecord* record) {
  return dynamic_cast<edr_store::DbRecord*>(record);
}

}  // namespace

EDR_PINNED_DLL_ENTRY()

EDR_EXPORT DbHandle DB_SQLOpen(const char* path, int32_t /*flags*/) {
  try {
    return edr_store::OpenDatabase(path);
  } catch (...) {
    return nullptr;
  }
}

EDR_EXPORT void DB_SQLClose(DbHandle handle) {
  if (handle != nullptr) edr_store::CloseDatabase(ToConnection(handle));
}

EDR_EXPORT int32_t DB_SQLExecute(DbHandle handle, const char* sql, int32_t busy_timeout_ms) {
  if (handle == nullptr) return SQLITE_MISUSE;
  try {
    edr_store::Connection* const connection = ToConnection(handle);
    const std::lock_guard<std::mutex> hold(connection->lock);
    return edr_store::RunStatement(connection->db, sql, busy_timeout_ms);
  } catch (...) {
    return kStoreFailure;
  }
}

EDR_EXPORT int32_t DB_SQLRead(DbHandle handle, const char* sql, int32_t /*reserved1*/,
                              int32_t /*reserved2*/, IDbRecord* record, int32_t busy_timeout_ms) {
  edr_store::DbRecord* const rows = ToRecord(record);
  if (handle == nullptr || rows == nullptr) return SQLITE_MISUSE;
  try {
    edr_store::Connection* const connection = ToConnection(handle);
    const std::lock_guard<std::mutex> hold(connection->lock);
    return edr_store::RunQuery(connection->db, sql, rows, busy_timeout_ms);
  } catch (...) {
    rows->Clear();
    return kStoreFailure;
  }
}

EDR_EXPORT void DB_NewDbRecord(IDbRecord** record) {
  if (record == nullptr) return;
  *record = new (std::nothrow) edr_store::DbRecord();
}

EDR_EXPORT void DB_FreeDbRecord(IDbRecord* record) { delete ToRecord(record); }

// A variant of the library without this export lets the plug-in's handling of an
// incomplete library be tested against a real library.
#ifndef EDR_STORE_OMIT_BATCH_EXPORT
EDR_EXPORT int32_t DB_SQLExecute_Batch(DbHandle handle, const char* const* statements,
                                       int32_t count, int32_t busy_timeout_ms) {
  if (handle == nullptr) return SQLITE_MISUSE;
  try {
    edr_store::Connection* const connection = ToConnection(handle);
    const std::lock_guard<std::mutex> hold(connection->lock);
    return edr_store::RunBatch(connection->db, statements, count, busy_timeout_ms);
  } catch (...) {
    return kStoreFailure;
  }
}
static_assert(std::is_same<decltype(&DB_SQLExecute_Batch), DB_SQLExecute_Batch_Fn>::value,
              "DB_SQLExecute_Batch must match its interface");
#endif

static_assert(std::is_same<decltype(&DB_SQLOpen), DB_SQLOpen_Fn>::value, "DB_SQLOpen");
static_assert(std::is_same<decltype(&DB_SQLClose), DB_SQLClose_Fn>::value, "DB_SQLClose");
static_assert(std::is_same<decltype(&DB_SQLExecute), DB_SQLExecute_Fn>::value, "DB_SQLExecute");
static_assert(std::is_same<decltype(&DB_SQLRead), DB_SQLRead_Fn>::value, "DB_SQLRead");
static_assert(std::is_same<decltype(&DB_NewDbRecord), DB_NewDbRecord_Fn>::value, "DB_NewDbRecord");
static_assert(std::is_same<decltype(&DB_FreeDbRecord), DB_FreeDbRecord_Fn>::value,
              "DB_FreeDbRecord");
