// The share modes of this process's open file handles, as Windows keeps them: while a handle
// is open, its share mode says what other handles to the same file may do. A handle opened
// without FILE_SHARE_DELETE keeps the file from being deleted, moved away or replaced; one
// opened without FILE_SHARE_READ or FILE_SHARE_WRITE keeps others from opening the file to
// read or to write. POSIX has none of it; the stand-in keeps it for the handles of its own
// process, so that code which must live with it on Windows meets it here too.
#ifndef EDR_PLATFORM_POSIX_SHARE_MODES_H_
#define EDR_PLATFORM_POSIX_SHARE_MODES_H_

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/win_api.h"

namespace edr_platform {

// A file as the file system knows it, whatever name it is reached by.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

class ShareModes {
 public:
  static ShareModes& Get();

  // Held across a check and the open, delete or rename that relies on it.
  std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  // With the lock held. ERROR_SUCCESS when a new handle with `access` and `share` may open the
  // file at `path` (a missing file has no handles); ERROR_SHARING_VIOLATION otherwise.
  DWORD CheckOpen(const std::string& path, DWORD access, DWORD share);
  // With the lock held. ERROR_SUCCESS when the file that `path` names (not the target of a
  // link) may be deleted or moved away; else `refusal`.
  DWORD CheckRemove(const std::string& path, DWORD refusal);

  void Add(const void* handle_object, const FileIdentity& file, DWORD access, DWORD share);
  void Remove(const void* handle_object);

 private:
  struct OpenFile {
    const void* handle_object;
    FileIdentity file;
    DWORD access;
    DWORD share;
  };
  std::recursive_mutex mutex_;
  std::vector<OpenFile> open_;
};

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_SHARE_MODES_H_
