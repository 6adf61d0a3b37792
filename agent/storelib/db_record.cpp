/*
 * Keeps copied query rows and lends them out: DbRecord walks its rows with a single cursor, and
 * DbRow fills a caller's DbValue by column name or index.
 */
#include "agent/storelib/db_record.h"

#include <cstring>

namespace edr_store {

namespace {

void FillValue(const ColumnValue& column, DbValue* value) {
  value->type = column.type;
  value->integer = column.integer;
  value->real = column.real;
  const bool has_bytes = column.type == kDbText || column.type == kDbBlob;
  // Points into the row's own string, so the value is usable only until Clear or the record's end
  // destroys the row.
  value->text = has_bytes ? column.bytes.c_str() : nullptr;
  value->size = has_bytes ? static_cast<int32_t>(column.bytes.size()) : 0;
}

}  // namespace

int32_t DbRow::GetValue(const char* column, DbValue* value) {
  if (column == nullptr || value == nullptr) return 0;
  for (const ColumnValue& candidate : columns_) {
    // Case matters, and of two columns with the same name the first is found.
    if (std::strcmp(candidate.name.c_str(), column) == 0) {
      FillValue(candidate, value);
      return 1;
    }
  }
  return 0;
}

int32_t DbRow::ColumnCount() { return static_cast<int32_t>(columns_.size()); }

int32_t DbRow::GetColumn(int32_t index, const char** name, DbValue* value) {
  if (index < 0 || static_cast<size_t>(index) >= columns_.size()) return 0;
  const ColumnValue& column = columns_[static_cast<size_t>(index)];
  if (name != nullptr) *name = column.name.c_str();
  if (value != nullptr) FillValue(column, value);
  return 1;
}

IDbRow* DbRecord::FirstRow() {
  next_ = 0;
  return NextRow();
}

IDbRow* DbRecord::NextRow() {
  if (next_ >= rows_.size()) return nullptr;
  return rows_[next_++].get();
}

void DbRecord::Clear() {
  rows_.clear();
  next_ = 0;
}

void DbRecord::AddRow(std::vector<ColumnValue> columns) {
  // Each row is allocated separately, so row pointers already given out survive the vector's
  // growth.
  rows_.push_back(std::make_unique<DbRow>(std::move(columns)));
}

}  // namespace edr_store
