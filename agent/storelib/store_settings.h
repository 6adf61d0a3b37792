// The settings every connection of the store library gets, in one place so that a benchmark
// that measures the least work behind the store's interface uses the same ones.
#ifndef EDR_AGENT_STORELIB_STORE_SETTINGS_H_
#define EDR_AGENT_STORELIB_STORE_SETTINGS_H_

#include <sqlite3.h>

namespace edr_store {

// How a connection opens: creating a missing database, without SQLite's own mutex (the
// handle's own lock serialises its callers, see Connection in sqlite_runner.h), and never
// through a link: one at the database's name would put the database, its -wal and its -shm
// wherever it leads, away from the store's lock file, which refuses links too. SQLite refuses
// a link anywhere on the path; the executable's folder, as the system names it, holds none.
constexpr int kOpenFlags =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;

// SQLite's memory statistics, off for the process when the library is the first to
// initialise SQLite (SQLITE_CONFIG_MEMSTATUS): they take a process-wide lock around every
// allocation, and nothing reads them.
constexpr int kMemoryStatistics = 0;

// The busy timeout of a connection until a call brings its own.
constexpr int kDefaultBusyTimeoutMs = 5000;

// WAL, so that other connections can read while a batch writes. The synchronous setting is
// SQLite's default: the library never changes it.
constexpr char kJournalModePragma[] = "PRAGMA journal_mode=WAL";

}  // namespace edr_store

#endif  // EDR_AGENT_STORELIB_STORE_SETTINGS_H_
