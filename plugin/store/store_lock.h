// The lock that keeps the writers of one store apart, across threads and processes: two
// agents (or two plug-in objects) applying policies to one store at once would otherwise both
// number their rows from the same highest id, and the second batch would fail on the key.
//
// It is a byte-range lock (LockFileEx) on a lock file beside the store's database, in the
// agent's folder: only a process that may write there can make the file, put a link or
// anything else at its name, or remove it. The file is made so that only its owner may open
// it where new files are otherwise open to all readers (POSIX; on Windows it takes the ACL of
// the agent's folder), since merely holding it open would let a process take a lock that
// stands in the writers' way. A name in a place that every user may write (a named object, a
// file under /dev/shm) could be taken first by anyone. The file holds nothing and stays; it
// may be removed while no agent runs. Links at its name are not followed.
//
// The thread that holds the lock may take it again while it holds it, so a caller can hold it
// around several store operations that each take it too.
//
// A writer holds the file that is at the lock's name: one removed or replaced while a writer
// waited for it is not taken, and a holder checks again before it acts on what it read
// (KeepHolding; a take inside a held lock checks too). A lock file that the store's writer
// did not make for itself (another user's, or one that others may write), which a process
// that may not write the store could hold, is never waited for: it is replaced at once, with
// a line that says so.
#ifndef EDR_PLUGIN_STORE_STORE_LOCK_H_
#define EDR_PLUGIN_STORE_STORE_LOCK_H_

#include <string>

#include "platform/win_api.h"
#include "plugin/base/status.h"
#include "text/wide_string.h"

// The lock file of the store at `databasePath` (UTF-8): "WhiteList.dat.writelock" beside
// "WhiteList.dat". None of the names that SQLite or its locking modes make beside a database
// (-journal, -wal, -shm, the dot-file mode's .lock folder), so that no tool that opens the
// store meets it. Empty for an empty path.
WideString StoreLockPath(const std::string& databasePath);

// Holds the lock of one store while it lives. A lock that cannot be had in time (another
// writer that hangs) or at all (the lock file cannot be opened, or something other than a
// file stands at its name) is logged at the failure level with the reason, and held() is
// false: the caller leaves the store alone. With no store path (no folder of the executable)
// there is no store to keep apart: held() is true, and the store's own calls fail.
class StoreLock {
 public:
  // The lock of the store beside the host's executable.
  StoreLock();
  explicit StoreLock(const std::string& databasePath);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return held_; }

  // For a holder about to act on what it read under the lock: ok when the lock is still held
  // on the file at the lock's path. A lock file removed or replaced while it was held (POSIX
  // lets whoever may write the folder do that; Windows refuses it while the file is held) lets
  // another writer in: the lock is then taken again on the file now at the path, which is
  // logged, *taken_again is set, and what was read under the lock must be read again. The
  // reason it cannot be had again, logged, when it cannot. Only on the thread that holds it.
  Status KeepHolding(bool* taken_again);

 private:
  // Opens the lock file and takes its lock, on the file that is at its name once it is
  // locked: the reason in words when it cannot be had.
  Status Lock();
  // Lets go of the file, when this object holds one.
  void Close();
  // The lock of this thread that holds the file of this store: this one or an outer one;
  // null when there is none.
  StoreLock* Holder() const;

  WideString path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;  // INVALID_HANDLE_VALUE when an outer lock holds it
  bool held_ = false;
  // The lock this thread held when this one was made, of this store or another.
  StoreLock* outer_ = nullptr;
};

#endif  // EDR_PLUGIN_STORE_STORE_LOCK_H_
