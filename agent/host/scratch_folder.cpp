#include "agent/host/scratch_folder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "agent/host/host_platform.h"
#include "text/text_convert.h"

namespace {

constexpr char kLockSuffix[] = ".lock";
constexpr size_t kNameDigits = 16;
constexpr int kNameAttempts = 16;

WideString WidePath(const std::string& utf8) { return BytesToWide(utf8, CP_UTF8); }

// The owner's lock of a scratch folder: its lock file opened (not through a link) and its
// first byte locked. `disposition` is CREATE_NEW for a new folder's, OPEN_EXISTING for a
// reclaim. INVALID_HANDLE_VALUE when the file cannot be had or another process holds its lock.
HANDLE TakeLock(const std::string& lock_path, DWORD disposition) {
  HANDLE file = CreateFileW(
      WidePath(lock_path).c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | EDR_FILE_FLAG_OWNER_ONLY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  OVERLAPPED region = {};
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
    CloseHandle(file);
    SetLastError(ERROR_LOCK_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Deletes the lock file while its lock is still held, so that no one takes it for a dead
// owner's meanwhile, then lets it go.
void DropLock(const std::string& lock_path, HANDLE lock, bool delete_file) {
  if (lock == INVALID_HANDLE_VALUE) return;
  if (delete_file) DeleteFileW(WidePath(lock_path).c_str());
  OVERLAPPED region = {};
  UnlockFileEx(lock, 0, 1, 0, &region);
  CloseHandle(lock);
}

std::string RandomDigits() {
  uint8_t bytes[kNameDigits / 2] = {};
  if (!RtlGenRandom(bytes, sizeof(bytes))) return std::string();
  std::string digits;
  for (const uint8_t byte : bytes) {
    char pair[3];
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    digits += pair;
  }
  return digits;
}

// The folder's name of a lock file's, when `name` is "<prefix><16 hex digits>.lock".
bool FolderNameOfLock(const std::string& name, const std::string& prefix, std::string* folder) {
  const size_t length = prefix.size() + kNameDigits;
  if (name.size() != length + sizeof(kLockSuffix) - 1 || name.compare(0, prefix.size(), prefix) ||
      name.compare(length, std::string::npos, kLockSuffix) != 0) {
    return false;
  }
  for (size_t i = prefix.size(); i < length; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  *folder = name.substr(0, length);
  return true;
}

}  // namespace

ScratchFolder::~ScratchFolder() {
  std::string ignored;
  Remove(&ignored);
}

bool ScratchFolder::Make(const std::string& prefix, std::string* error) {
  std::string temp;
  if (!host_platform::TemporaryFolder(&temp, error)) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string digits = RandomDigits();
    if (digits.empty()) {
      *error = "the system gives no randomness for a name";
      return false;
    }
    const std::string folder = host_paths::Join(temp, prefix + digits);
    const std::string lock_path = folder + kLockSuffix;
    HANDLE lock = TakeLock(lock_path, CREATE_NEW);
    if (lock == INVALID_HANDLE_VALUE) {
      // A name in use, or a new lock file that a reclaim took between its making and its
      // locking (and removes): another name.
      const DWORD taken = GetLastError();
      if (taken == ERROR_FILE_EXISTS || taken == ERROR_LOCK_VIOLATION) continue;
      *error = "cannot make a lock file in " + temp + ": error " + std::to_string(GetLastError());
      return false;
    }
    bool taken = false;
    if (host_platform::MakePrivateFolder(folder, &taken, error)) {
      path_ = folder;
      lock_ = lock;
      return true;
    }
    DropLock(lock_path, lock, true);
    if (!taken) return false;
  }
  *error = "cannot find a free name in " + temp;
  return false;
}

bool ScratchFolder::Remove(std::string* error) {
  if (path_.empty()) return true;
  const bool removed = host_platform::RemoveFolder(path_, error);
  DropLock(path_ + kLockSuffix, lock_, removed);
  lock_ = INVALID_HANDLE_VALUE;
  path_.clear();
  return removed;
}

int ScratchFolder::Reclaim(const std::string& prefix) {
  std::string temp, ignored;
  if (!host_platform::TemporaryFolder(&temp, &ignored)) return 0;
  std::vector<std::string> folders;
  std::error_code code;
  for (std::filesystem::directory_iterator entry(host_paths::NativePath(temp), code), end;
       !code && entry != end; entry.increment(code)) {
    std::string folder;
    if (FolderNameOfLock(host_paths::Utf8Path(entry->path().filename()), prefix, &folder)) {
      folders.push_back(host_paths::Join(temp, folder));
    }
  }
  int removed = 0;
  for (const std::string& folder : folders) {
    const std::string lock_path = folder + kLockSuffix;
    HANDLE lock = TakeLock(lock_path, OPEN_EXISTING);
    if (lock == INVALID_HANDLE_VALUE) continue;  // its owner lives, or it is not ours
    std::error_code missing;
    const bool there =
        std::filesystem::symlink_status(host_paths::NativePath(folder), missing).type() !=
        std::filesystem::file_type::not_found;
    bool gone = !there;
    if (there && host_platform::IsOwnPrivateFolder(folder)) {
      gone = host_platform::RemoveFolder(folder, &ignored);
      if (gone) ++removed;
    }
    DropLock(lock_path, lock, gone);
  }
  return removed;
}
