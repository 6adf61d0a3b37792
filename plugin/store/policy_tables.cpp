#include "plugin/store/policy_tables.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/store/sql_text.h"
#include "plugin/store/store_lock.h"
#include "plugin/store/table_schemas.h"
#include "text/text_convert.h"

namespace {

// INSERT INTO <table> VALUES('<id>',<values>);
constexpr char kInsertText[] = "INSERT INTO ";
constexpr char kValuesText[] = " VALUES('";
constexpr char kEndText[] = ");";
constexpr size_t kIdDigits = 20;  // of any int64_t, its sign included

// At most the field's width, as a fixed-width field holds it. A field's text never holds a
// terminator (it keeps a value up to its first), so its length is where the value ends.
size_t KeptLength(const FieldText& text, const FieldSpec& field) {
  return std::min(text.size(), field.width);
}

char* CopyText(const char* text, size_t length, char* out) {
  std::memcpy(out, text, length);
  return out + length;
}

// The INSERT statements of one table, in UTF-8 directly, each value converted and quoted
// straight into the statement: the text between values is ASCII, so a surrogate pair never
// spans two pieces and the bytes are those of the whole statement converted at once. Each
// statement is written in one pass into room for the longest that the table's field widths
// allow, kept from one record to the next, and then copied once into a string of its size.
class InsertWriter {
 public:
  InsertWriter(int list_index, const RecordLayout& layout)
      : layout_(layout),
        head_(std::string(kInsertText) + PolicyTable(list_index).insertName + kValuesText) {
    size_t most = head_.size() + kIdDigits + 1 + sizeof(kEndText) - 1;
    for (size_t i = 0; i < layout.field_count; ++i) {
      most += 1 + SqlQuotedMostBytes(layout.fields[i].width);
    }
    room_.reset(new char[most]);  // written before it is read: not cleared
  }

  std::string Statement(const void* record, int64_t id) {
    char* out = CopyText(head_.data(), head_.size(), room_.get());
    out = std::to_chars(out, out + kIdDigits, id).ptr;
    *out++ = '\'';
    for (size_t i = 0; i < layout_.field_count; ++i) {
      const FieldText& text = FieldOf(record, layout_.fields[i]);
      *out++ = ',';
      if (text.empty()) {  // a third of the fields of most rules
        out = CopyText("''", 2, out);
        continue;
      }
      out = WriteSqlQuoted(text.c_str(), KeptLength(text, layout_.fields[i]), out);
    }
    out = CopyText(kEndText, sizeof(kEndText) - 1, out);
    return std::string(room_.get(), out);
  }

 private:
  const RecordLayout& layout_;
  const std::string head_;  // up to the id's opening quote
  std::unique_ptr<char[]> room_;
};

constexpr WCHAR kOutOfMemoryMessage[] = WIDE("Not enough memory for the store statements!");
constexpr WCHAR kPolicyIdUnusableMessage[] =
    WIDE("The policy id cannot be converted for the store; no rows deleted!");

// What the store's own failures are told as; the store access has logged them.
constexpr WCHAR kNoStoreLibrary[] = WIDE("The store library cannot be found");
constexpr WCHAR kBatchFailed[] = WIDE("The store batch failed");

// For a catch block only: the failure being handled as a status, with its line; out of memory
// in the store statements' own words.
Status CaughtFailure(const WCHAR* task) noexcept {
  Status status = CaughtFailureStatus(task);
  if (status.code() == StatusCode::kOutOfMemory) PluginLog(kOutOfMemoryMessage, kLogFailure);
  return status;
}

void AppendCreateStatements(bool black, SqlStatements* statements) {
  const int first = black ? kProcessBlackList : kProcessWhiteList;
  for (int index = first; index < first + 4; ++index) {
    statements->push_back(PolicyTable(index).createStatement);
  }
}

void WriteTables(const PolicyLists& current, bool black, SqlStatements* statements,
                 int64_t* rowCounter) {
  if (statements == nullptr || rowCounter == nullptr) return;
  StoreLocation location;
  if (InitStoreLocation(&location) == 0) return;
  const int first = black ? kProcessBlackList : kProcessWhiteList;
  std::vector<std::string> tables;
  for (int index = first; index < first + 4; ++index) {
    tables.push_back(PolicyTable(index).insertName);
  }
  std::vector<int64_t> highest;
  ReadMaxValues(location, "id", tables, &highest);
  ForEachList(current, [&](int index, const auto& list) {
    if (IsBlackList(index) != black) return;
    *rowCounter = highest[static_cast<size_t>(index - first)] + 1;
    if (list.empty()) return;
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    InsertWriter writer(index, Item::Layout());
    for (const auto& record : list) {
      ++*rowCounter;
      statements->push_back(writer.Statement(record.get(), *rowCounter));
    }
  });
}

}  // namespace

std::string BuildInsert(int list_index, const RecordLayout& layout, const void* record,
                        int64_t id) {
  return InsertWriter(list_index, layout).Statement(record, id);
}

void WriteWhiteTables(const PolicyLists& current, SqlStatements* statements, int64_t* rowCounter) {
  WriteTables(current, false, statements, rowCounter);
}

void WriteBlackTables(const PolicyLists& current, SqlStatements* statements, int64_t* rowCounter) {
  WriteTables(current, true, statements, rowCounter);
}

void BuildPolicyTableStatements(const PolicyLists& current, int32_t whiteListChanged,
                                int32_t blackListChanged, SqlStatements* statements,
                                int64_t* rowCounter) {
  // One statement per rule and four CREATEs per side: the list is allocated once.
  size_t count = statements->size();
  ForEachList(current, [&](int index, const auto& list) {
    if ((IsBlackList(index) ? blackListChanged : whiteListChanged) == 1) count += list.size();
  });
  statements->reserve(count + (whiteListChanged == 1 ? 4 : 0) + (blackListChanged == 1 ? 4 : 0));
  if (whiteListChanged == 1) {
    AppendCreateStatements(false, statements);
    WriteWhiteTables(current, statements, rowCounter);
  }
  if (blackListChanged == 1) {
    AppendCreateStatements(true, statements);
    WriteBlackTables(current, statements, rowCounter);
  }
}

Status BuildPolicyTableBatch(const PolicyLists& current, int32_t whiteListChanged,
                             int32_t blackListChanged, SqlStatements* statements,
                             int64_t* rowCounter) {
  int64_t unusedCounter = 0;
  if (rowCounter == nullptr) rowCounter = &unusedCounter;
  try {
    BuildPolicyTableStatements(current, whiteListChanged, blackListChanged, statements, rowCounter);
    return Status::Ok();
  } catch (...) {
    return CaughtFailure(WIDE("Building the store statements"));
  }
}

Status RunPolicyTableBatch(const SqlStatements& statements) {
  try {
    StoreLocation location;
    if (InitStoreLocation(&location) == 0) return Status::Unavailable(kNoStoreLibrary);
    if (ExecuteBatch(statements, location) == 0) return Status::IoError(kBatchFailed);
    return Status::Ok();
  } catch (...) {
    return CaughtFailure(WIDE("The store batch"));
  }
}

namespace {

Status ClearPolicyRows(const WideString& plcId) {
  try {
    const std::string policyUtf8 = WideToUtf8(plcId);
    // An id lost in conversion would aim the deletes at the rows without one.
    if (policyUtf8.empty() && !plcId.empty()) {
      PluginLog(kPolicyIdUnusableMessage, kLogFailure);
      return Status::Refused(kPolicyIdUnusableMessage);
    }
    const std::string policy = SqlQuoted(policyUtf8);
    const StoreLock lock;
    if (!lock.held()) return Status::Unavailable(WIDE("The store's lock was not had"));
    // A store that only ever had one side's policies lacks the other side's tables; a table
    // created empty here holds no rows of the policy, where a missing one would fail the
    // whole batch and leave every row in force.
    SqlStatements statements;
    AppendCreateStatements(false, &statements);
    AppendCreateStatements(true, &statements);
    for (int index = 0; index < kListCount; ++index) {
      statements.push_back(std::string("delete from ") + PolicyTable(index).deleteName +
                           " where PolicyId=" + policy + ";");
    }
    StoreLocation location;
    InitStoreLocation(&location);  // a missing library makes the batch fail below
    if (ExecuteBatch(statements, location) == 0) return Status::IoError(kBatchFailed);
    return Status::Ok();
  } catch (...) {
    return CaughtFailure(WIDE("Clearing the policy's rows"));
  }
}

}  // namespace

int32_t ClearTableData(const WideString& plcId) { return ClearPolicyRows(plcId).ok() ? 1 : 0; }
