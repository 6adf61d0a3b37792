// The store library's result records: every row of a query, each row every column, copied out
// of SQLite so that the record outlives the statement that filled it.
#ifndef EDR_AGENT_STORELIB_DB_RECORD_H_
#define EDR_AGENT_STORELIB_DB_RECORD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interfaces/store_library_api.h"

namespace edr_store {

struct ColumnValue {
  std::string name;
  int32_t type = kDbNull;
  int64_t integer = 0;
  double real = 0.0;
  std::string bytes;  // text or blob; std::string keeps a terminator after the bytes
};

class DbRow final : public IDbRow {
 public:
  explicit DbRow(std::vector<ColumnValue> columns) : columns_(std::move(columns)) {}
  ~DbRow() = default;

  int32_t GetValue(const char* column, DbValue* value) override;
  int32_t ColumnCount() override;
  int32_t GetColumn(int32_t index, const char** name, DbValue* value) override;

 private:
  std::vector<ColumnValue> columns_;
};

class DbRecord final : public IDbRecord {
 public:
  DbRecord() = default;
  ~DbRecord() = default;

  IDbRow* FirstRow() override;
  IDbRow* NextRow() override;

  void Clear();
  void AddRow(std::vector<ColumnValue> columns);
  size_t RowCount() const { return rows_.size(); }

 private:
  std::vector<std::unique_ptr<DbRow>> rows_;
  size_t next_ = 0;  // index of the row NextRow gives
};

}  // namespace edr_store

#endif  // EDR_AGENT_STORELIB_DB_RECORD_H_
