// Why the store could not do what it was asked, in the debugger output ("edrtelmStore: ..."):
// the callers only learn that a call failed, and a log that says only "the batch failed"
// would blame the SQL for a busy, corrupt or read-only database.
#ifndef EDR_AGENT_STORELIB_FAILURE_REPORT_H_
#define EDR_AGENT_STORELIB_FAILURE_REPORT_H_

#include <sqlite3.h>

#include <string>

namespace edr_store {

// SQLite's own text for the failure `rc` on `db` (which may be null), read before anything
// else runs on the connection.
std::string FailureReason(sqlite3* db, int rc);

// "edrtelmStore: <database>: <what>: <reason>" to the debugger output.
void ReportFailure(const char* database, const std::string& what, const std::string& reason);

}  // namespace edr_store

#endif  // EDR_AGENT_STORELIB_FAILURE_REPORT_H_
