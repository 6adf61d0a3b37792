// A scratch folder of edrhost's own under the system's temporary folder, and the reclaiming of
// those whose owner ended without removing them (a kill that nothing can catch, a power cut).
//
// Beside each folder "<prefix><16 hex digits>" stands its owner's lock file, the same name with
// ".lock": made and locked before the folder, removed after it, and locked for as long as the
// owner lives. The system lets go of a process's locks when it ends, whatever ends it, so a
// lock that can be taken tells that the folder's owner is gone; no process id, which the
// system may give to another process, is relied on.
#ifndef EDR_AGENT_HOST_SCRATCH_FOLDER_H_
#define EDR_AGENT_HOST_SCRATCH_FOLDER_H_

#include <string>

#include "platform/win_api.h"

class ScratchFolder {
 public:
  ScratchFolder() = default;
  // Remove(), when it has not been.
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes a new folder, only the user's, named `prefix` and 16 random hex digits, with its
  // lock. False with the reason when none can be made.
  bool Make(const std::string& prefix, std::string* error);
  // Removes the folder with everything in it, then its lock file. When the folder cannot be
  // removed, the lock file stays, so that a later Reclaim tries again; false with the reason.
  bool Remove(std::string* error);

  const std::string& path() const { return path_; }

  // Removes the folders named `prefix` and 16 hex digits, in the temporary folder, whose
  // owner has ended: each whose lock file is there and can be locked, and is the user's own
  // (on POSIX: owned by the user, writable by no one else, not a link). Folders without a lock
  // file (of an edrhost before the lock) and everything else there stay. The number removed.
  static int Reclaim(const std::string& prefix);

 private:
  std::string path_;
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

#endif  // EDR_AGENT_HOST_SCRATCH_FOLDER_H_
