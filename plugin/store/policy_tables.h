// The rules of the current lists in the store's eight policy tables: appended after a changed
// policy has been made current, deleted when the policy is closed. Every write or clear goes
// to the store in one batch. The plug-in object's methods call these with its own members.
#ifndef EDR_PLUGIN_STORE_POLICY_TABLES_H_
#define EDR_PLUGIN_STORE_POLICY_TABLES_H_

#include <cstdint>
#include <string>

#include "plugin/base/status.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/store/store_access.h"
#include "text/wide_string.h"

// The store write of a changed policy, in two steps, for a caller that holds the store's lock
// around both (the ids read in the first are to stay free until the second has run) and builds
// the batch beside other work.
//
// The batch of the changed sides (white when whiteListChanged is 1, black when
// blackListChanged is 1), appended to `statements` without running it: each side's CREATE
// statements, followed by that side's INSERT statements. *rowCounter ends as the id of the
// row numbered last.
void BuildPolicyTableStatements(const PolicyLists& current, int32_t whiteListChanged,
                                int32_t blackListChanged, SqlStatements* statements,
                                int64_t* rowCounter);

// BuildPolicyTableStatements, failing with the out-of-memory line (or the line of whatever
// else stopped it) when the statements could not be had. RunPolicyTableBatch runs them as one
// batch: it fails when the store library cannot be found or the batch fails (the store access
// has logged either), or with the line of what else stopped it.
Status BuildPolicyTableBatch(const PolicyLists& current, int32_t whiteListChanged,
                             int32_t blackListChanged, SqlStatements* statements,
                             int64_t* rowCounter);
Status RunPolicyTableBatch(const SqlStatements& statements);

// Deletes the rows of plcId from all eight tables in one batch, creating a table that does
// not exist yet; rows of other policies stay. Non-zero when the batch succeeded, 0 otherwise.
// It holds the store's lock (store_lock.h) while it works.
int32_t ClearTableData(const WideString& plcId);

// Append the INSERT statements of the four white (list index 0-3) or black (4-7) lists.
// Each table's rows are numbered from its highest id + 2 on, read before the batch runs;
// nothing is appended when the store library cannot be found.
void WriteWhiteTables(const PolicyLists& current, SqlStatements* statements, int64_t* rowCounter);
void WriteBlackTables(const PolicyLists& current, SqlStatements* statements, int64_t* rowCounter);

// The INSERT statement of one record for the table of `list_index`, UTF-8:
// INSERT INTO <table> VALUES('<id>','<field 1>',...,'<field n>');
std::string BuildInsert(int list_index, const RecordLayout& layout, const void* record, int64_t id);
template <typename Item>
std::string BuildInsert(int list_index, const Item& record, int64_t id) {
  return BuildInsert(list_index, Item::Layout(), &record, id);
}

#endif  // EDR_PLUGIN_STORE_POLICY_TABLES_H_
