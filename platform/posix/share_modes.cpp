/*
 * Keeps a table of open handles, each tied to its file by device and inode, and judges from it
 * whether another open or a removal would conflict. Add and Remove change the table and lock the
 * mutex themselves; the two checks only read it and rely on the caller's Lock(). The mutex is
 * recursive, so a caller can check, open and Add under one lock.
 */
#include "platform/posix/share_modes.h"

#include <sys/stat.h>

#include <algorithm>

namespace edr_platform {
namespace {

bool Reads(DWORD access) { return (access & GENERIC_READ) != 0; }
bool Writes(DWORD access) { return (access & GENERIC_WRITE) != 0; }
bool Deletes(DWORD access) { return (access & DELETE) != 0; }

// Whether two handles to one file may be open at once: each allows what the other does.
bool Compatible(DWORD access, DWORD share, DWORD other_access, DWORD other_share) {
  if (Reads(access) && (other_share & FILE_SHARE_READ) == 0) return false;
  // With a file held for GENERIC_READ and FILE_SHARE_READ, a second open for GENERIC_WRITE is
  // refused here, whatever it shares itself.
  if (Writes(access) && (other_share & FILE_SHARE_WRITE) == 0) return false;
  if (Reads(other_access) && (share & FILE_SHARE_READ) == 0) return false;
  if (Writes(other_access) && (share & FILE_SHARE_WRITE) == 0) return false;
  if (Deletes(access) && (other_share & FILE_SHARE_DELETE) == 0) return false;
  if (Deletes(other_access) && (share & FILE_SHARE_DELETE) == 0) return false;
  return true;
}

}  // namespace

ShareModes& ShareModes::Get() {
  static ShareModes* const modes = new ShareModes();  // handles may close at exit
  return *modes;
}

DWORD ShareModes::CheckOpen(const std::string& path, DWORD access, DWORD share) {
  struct stat status;
  // stat follows links, so an open through a link is checked against handles to its target.
  if (stat(path.c_str(), &status) != 0) return ERROR_SUCCESS;
  const FileIdentity file{status.st_dev, status.st_ino};
  for (const OpenFile& open : open_) {
    if (open.file == file && !Compatible(access, share, open.access, open.share)) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  return ERROR_SUCCESS;
}

DWORD ShareModes::CheckRemove(const std::string& path, DWORD refusal) {
  struct stat status;
  // Removing a link leaves its target alone, so handles to the target raise no objection.
  if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return ERROR_SUCCESS;
  const FileIdentity file{status.st_dev, status.st_ino};
  for (const OpenFile& open : open_) {
    if (open.file == file && (open.share & FILE_SHARE_DELETE) == 0) return refusal;
  }
  return ERROR_SUCCESS;
}

void ShareModes::Add(const void* handle_object, const FileIdentity& file, DWORD access,
                     DWORD share) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  open_.push_back(OpenFile{handle_object, file, access, share});
}

// An object without an entry is no error: nothing is erased.
void ShareModes::Remove(const void* handle_object) {
  const std::lock_guard<std::recursive_mutex> lock(mutex_);
  open_.erase(
      std::remove_if(open_.begin(), open_.end(),
                     [&](const OpenFile& open) { return open.handle_object == handle_object; }),
      open_.end());
}

}  // namespace edr_platform
