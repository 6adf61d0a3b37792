// Reading the store database "WhiteList.dat" for edrhost's show step and summary.
#ifndef EDR_AGENT_HOST_STORE_VIEW_H_
#define EDR_AGENT_HOST_STORE_VIEW_H_

#include <string>
#include <utility>
#include <vector>

#include "agent/host/host_output.h"

// Rows per policy table, in list-index order; a missing table counts 0.
std::vector<std::pair<std::string, long long>> CountTableRows(const std::string& database);

// True when `table` names one of the policy tables, in any letter case.
bool IsPolicyTableName(const std::string& table);

// Prints the rows of every table, or of the one named (any letter case): per row its id and
// the columns that hold a value. False when `table` names none of the policy tables.
bool ShowTables(const std::string& database, const std::string& table, HostOutput* output);

// Copies the database into `copy` (a path where nothing is yet) as one consistent snapshot,
// the write-ahead log's committed pages included, while a writer may be at work. A file that
// SQLite cannot read as a database is copied as it is, so that a run on the copy meets it as a
// run on the original would. Nothing is copied when there is no database. False with the
// reason when the copy cannot be made.
bool CopyDatabase(const std::string& database, const std::string& copy, std::string* error);

#endif  // EDR_AGENT_HOST_STORE_VIEW_H_
