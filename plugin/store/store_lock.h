// The lock that keeps the writers of one store apart, across threads and processes: two
// agents (or two plug-in objects) applying policies to one store at once would otherwise both
// number their rows from the same highest id, and the second batch would fail on the key.
// It is a named mutex whose name comes from the store's database path. The owning thread may
// take it again while it holds it, so a caller can hold it around several store operations
// that each take it too.
#ifndef EDR_PLUGIN_STORE_STORE_LOCK_H_
#define EDR_PLUGIN_STORE_STORE_LOCK_H_

#include <string>

#include "common/wide_string.h"
#include "platform/win_api.h"

// The mutex name of the store at `databasePath` (UTF-8): the same for the same path in any
// letter case, different for different paths, without '\' and well under MAX_PATH.
WideString StoreLockName(const std::string& databasePath);

// Holds the lock of one store while it lives. A lock that cannot be had in time (another
// writer that hangs, or the name taken by another kind of object) is logged at the failure
// level, and held() is false: the caller leaves the store alone.
class StoreLock {
 public:
  // The lock of the store beside the host's executable.
  StoreLock();
  explicit StoreLock(const std::string& databasePath);
  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

#endif  // EDR_PLUGIN_STORE_STORE_LOCK_H_
