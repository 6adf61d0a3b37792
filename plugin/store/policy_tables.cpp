#include "plugin/store/policy_tables.h"

#include <string>
#include <vector>

#include "common/text_convert.h"
#include "plugin/base/plugin_log.h"
#include "plugin/store/sql_text.h"
#include "plugin/store/store_lock.h"
#include "plugin/store/table_schemas.h"

namespace {

constexpr WCHAR kOutOfMemoryMessage[] = WIDE("Not enough memory for the store statements!");
constexpr WCHAR kPolicyIdUnusableMessage[] =
    WIDE("The policy id cannot be converted for the store; no rows deleted!");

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
    for (const auto& record : list) {
      ++*rowCounter;
      statements->push_back(BuildInsert(index, *record, *rowCounter));
    }
  });
}

}  // namespace

// Built in UTF-8 directly, each value converted by itself: the text between values is ASCII,
// so a surrogate pair never spans two pieces and the bytes are those of the whole statement
// converted at once, without a wide statement as large again beside it.
std::string BuildInsert(int list_index, const RecordLayout& layout, const void* record,
                        int64_t id) {
  std::vector<std::string> values(layout.field_count);
  size_t size = 0;
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    const FieldText& text = FieldOf(record, field);
    // At most the field's width, as a fixed-width field holds it.
    const size_t length = WideLength(text.c_str(), field.width);
    values[i] = WideToUtf8(length == text.size() ? text.text() : WideString(text.c_str(), length));
    size += values[i].size() + 3;
  }
  std::string statement = "INSERT INTO ";
  statement.reserve(size + 64);
  statement += PolicyTable(list_index).insertName;
  statement += " VALUES('";
  statement += std::to_string(static_cast<long long>(id));
  statement += '\'';
  for (const std::string& value : values) {
    statement += ',';
    AppendSqlQuoted(value, &statement);
  }
  statement += ");";
  return statement;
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
  if (whiteListChanged == 1) {
    AppendCreateStatements(false, statements);
    WriteWhiteTables(current, statements, rowCounter);
  }
  if (blackListChanged == 1) {
    AppendCreateStatements(true, statements);
    WriteBlackTables(current, statements, rowCounter);
  }
}

int32_t WritePolicyTables(const PolicyLists& current, int32_t whiteListChanged,
                          int32_t blackListChanged, int64_t* rowCounter) {
  int64_t unusedCounter = 0;
  if (rowCounter == nullptr) rowCounter = &unusedCounter;
  try {
    // From the reading of the highest ids to the batch's end: another writer in between
    // would number its rows from the same ids.
    const StoreLock lock;
    if (!lock.held()) return 0;
    SqlStatements statements;
    BuildPolicyTableStatements(current, whiteListChanged, blackListChanged, &statements,
                               rowCounter);
    StoreLocation location;
    if (InitStoreLocation(&location) == 0) return 0;
    return ExecuteBatch(statements, location);
  } catch (...) {
    PluginLog(kOutOfMemoryMessage, kLogFailure);
    return 0;
  }
}

int32_t ClearTableData(const WideString& plcId) {
  try {
    const std::string policyUtf8 = WideToUtf8(plcId);
    // An id lost in conversion would aim the deletes at the rows without one.
    if (policyUtf8.empty() && !plcId.empty()) {
      PluginLog(kPolicyIdUnusableMessage, kLogFailure);
      return 0;
    }
    const std::string policy = SqlQuoted(policyUtf8);
    const StoreLock lock;
    if (!lock.held()) return 0;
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
    return ExecuteBatch(statements, location);
  } catch (...) {
    PluginLog(kOutOfMemoryMessage, kLogFailure);
    return 0;
  }
}
