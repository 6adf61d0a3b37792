#include "agent/storelib/failure_report.h"

#include <vector>

#include "platform/platform_services.h"

namespace edr_store {

std::string FailureReason(sqlite3* db, int rc) {
  // A failure of this library's own (a second statement refused, say) leaves the
  // connection's error untouched: the result code's text is all there is then.
  if (db != nullptr && sqlite3_errcode(db) != SQLITE_OK) return sqlite3_errmsg(db);
  return sqlite3_errstr(rc);
}

void ReportFailure(const char* database, const std::string& what, const std::string& reason) {
  const std::string line = std::string("edrtelmStore: ") + (database != nullptr ? database : "") +
                           ": " + what + ": " + reason;
  const int size = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  if (size <= 0) return;
  std::vector<WCHAR> wide(static_cast<size_t>(size));
  if (MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), size) <= 0) return;
  edr_platform::DebugOutput(wide.data());
}

}  // namespace edr_store
