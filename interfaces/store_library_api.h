// The interface of the agent's store library "edrtelmStore.dll", shared by the plug-in and
// the library. Texts are zero-terminated UTF-8. The library may be called from several
// threads at once, each with its own handle.
#ifndef EDR_INTERFACES_STORE_LIBRARY_API_H_
#define EDR_INTERFACES_STORE_LIBRARY_API_H_

#include <cstdint>

// A column value of a result row.
struct DbValue {
  int32_t type;      // kDbInteger, kDbReal, kDbText, kDbBlob or kDbNull
  int64_t integer;   // the value when type is kDbInteger
  double real;       // the value when type is kDbReal
  const char* text;  // text or blob bytes (zero-terminated) when type is kDbText/kDbBlob;
                     // owned by the row
  int32_t size;      // bytes of text or blob, terminator not counted
};
constexpr int32_t kDbInteger = 1;
constexpr int32_t kDbReal = 2;
constexpr int32_t kDbText = 3;
constexpr int32_t kDbBlob = 4;
constexpr int32_t kDbNull = 5;

// One row of a result record. Rows belong to their record.
class IDbRow {
 public:
  // Non-zero and the value in `value` when the row has a column of that name (the name as
  // the query gave it, compared exactly); 0 otherwise, `value` untouched.
  virtual int32_t GetValue(const char* column, DbValue* value) = 0;
  virtual int32_t ColumnCount() = 0;
  // Name and value by position; 0 when `index` is out of range.
  virtual int32_t GetColumn(int32_t index, const char** name, DbValue* value) = 0;

 protected:
  ~IDbRow() = default;
};

// The rows of one query, in the order the query gave them.
class IDbRecord {
 public:
  // The first row, or null when there is none; restarts the walk.
  virtual IDbRow* FirstRow() = 0;
  // The row after the one last returned, or null after the last.
  virtual IDbRow* NextRow() = 0;

 protected:
  ~IDbRecord() = default;
};

typedef void* DbHandle;

extern "C" {
// Opens the database at `path`, creating it when it does not exist. `flags` is reserved
// (0). Null on failure.
typedef DbHandle (*DB_SQLOpen_Fn)(const char* path, int32_t flags);
// Releases the handle. A null handle is ignored.
typedef void (*DB_SQLClose_Fn)(DbHandle handle);
// Runs one statement. 0 on success.
typedef int32_t (*DB_SQLExecute_Fn)(DbHandle handle, const char* sql, int32_t busy_timeout_ms);
// Runs a query and puts every row into `record` (emptied first). `reserved1` and
// `reserved2` are 0. Other readers and writers are waited for up to `busy_timeout_ms`.
// 0 on success.
typedef int32_t (*DB_SQLRead_Fn)(DbHandle handle, const char* sql, int32_t reserved1,
                                 int32_t reserved2, IDbRecord* record, int32_t busy_timeout_ms);
// *record := a new, empty record, or null when memory cannot be had.
typedef void (*DB_NewDbRecord_Fn)(IDbRecord** record);
// Releases the record and its rows. Null is ignored.
typedef void (*DB_FreeDbRecord_Fn)(IDbRecord* record);
// Runs `count` statements in array order as one transaction: all of them, or, at the first
// failure, none (rolled back) and a non-zero result. Other writers are waited for up to
// `busy_timeout_ms`. 0 on success.
typedef int32_t (*DB_SQLExecute_Batch_Fn)(DbHandle handle, const char* const* statements,
                                          int32_t count, int32_t busy_timeout_ms);
}

#endif  // EDR_INTERFACES_STORE_LIBRARY_API_H_
