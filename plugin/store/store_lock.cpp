#include "plugin/store/store_lock.h"

#include <cstdint>

#include "plugin/base/plugin_log.h"
#include "plugin/store/store_access.h"

namespace {

constexpr WCHAR kLockNamePrefix[] = WIDE("EDRWhitelistStore.");
// Longer than any batch of a real policy takes; a writer that holds the lock longer hangs.
constexpr DWORD kLockTimeoutMs = 60000;

// FNV-1a, 64 bits, over the path with ASCII letters folded to lower case: Windows paths name
// one file in any letter case.
uint64_t PathHash(const std::string& path) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : path) {
    const unsigned char byte = static_cast<unsigned char>(c);
    hash ^= (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

WideString StoreLockName(const std::string& databasePath) {
  return FormatWide(WIDE("%s%016llx"), kLockNamePrefix,
                    static_cast<unsigned long long>(PathHash(databasePath)));
}

StoreLock::StoreLock() : StoreLock(StoreDatabasePath()) {}

StoreLock::StoreLock(const std::string& databasePath) {
  const WideString name = StoreLockName(databasePath);
  mutex_ = CreateMutexW(nullptr, FALSE, name.c_str());
  DWORD error = mutex_ == nullptr ? GetLastError() : 0;
  if (mutex_ != nullptr) {
    const DWORD wait = WaitForSingleObject(mutex_, kLockTimeoutMs);
    // An owner that ended without releasing it had its batch committed or rolled back whole
    // by the store itself; the lock is ours now all the same.
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
    if (!held_) error = wait == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
  }
  if (!held_) {
    PluginLogFormat(kLogFailure,
                    WIDE("The store lock %s cannot be had (error %u); the store is left alone!"),
                    name.c_str(), static_cast<unsigned>(error));
  }
}

StoreLock::~StoreLock() {
  if (held_) ReleaseMutex(mutex_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}
