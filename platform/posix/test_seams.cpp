// The seams of platform_testing.h, in the test library of the layer only (test_seams.h).
#include "platform/posix/test_seams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_testing.h"

namespace edr_platform {
namespace {

class ExecutablePathSetting {
 public:
  void Set(const WCHAR* path) {
    std::u16string copy = path != nullptr ? std::u16string(path) : std::u16string();
    const std::lock_guard<std::mutex> lock(mutex_);
    override_ = path != nullptr;
    path_.swap(copy);
  }
  bool Get(std::u16string* path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (override_) *path = path_;
    return override_;
  }

 private:
  std::mutex mutex_;
  bool override_ = false;
  std::u16string path_;
};

// Never destroyed: a thread of a test may ask for the path while the process exits.
ExecutablePathSetting& ExecutablePath() {
  static ExecutablePathSetting* const setting = new ExecutablePathSetting;
  return *setting;
}

std::atomic<LONG> g_failing_thread_starts{0};
std::atomic<LONG> g_failing_random_draws{0};
std::atomic<LONG> g_write_through_moves{0};

// Takes one of the failures still to come; false when none is left.
bool TakeFailure(std::atomic<LONG>* failures) {
  LONG remaining = failures->load();
  while (remaining > 0 && !failures->compare_exchange_weak(remaining, remaining - 1)) {
  }
  return remaining > 0;
}

// What the disk would not hold if the power went now, noted while a test watches: data written
// to files and not flushed since, and renames whose folders were not synced since. A file is
// known by its device and inode, through a descriptor of its own, so that its later name does
// not matter; a rename keeps the target it replaced under a name beside it.
class PowerCutWatch {
 public:
  static PowerCutWatch& Get() {
    static PowerCutWatch* const watch = new PowerCutWatch;
    return *watch;
  }

  void Start() {
    const std::lock_guard<std::mutex> lock(mutex_);
    watching_ = true;
  }

  void Written(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    FileKey key;
    if (!watching_ || !KeyOf(fd, &key) || unflushed_.count(key) != 0) return;
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy >= 0) unflushed_.emplace(key, copy);
  }

  void Flushed(int fd) {
    const std::lock_guard<std::mutex> lock(mutex_);
    FileKey key;
    if (!watching_ || !KeyOf(fd, &key)) return;
    const auto found = unflushed_.find(key);
    if (found == unflushed_.end()) return;
    close(found->second);
    unflushed_.erase(found);
  }

  void Renaming(const std::string& source, const std::string& target,
                const std::string& source_folder, const std::string& target_folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pending_.reset();
    FileKey key;
    if (!watching_ || !KeyOfPath(source, &key)) return;
    Rename rename{source, target, source_folder, target_folder, key, ""};
    const std::string backup = target + ".power-cut-" + std::to_string(renames_.size());
    if (link(target.c_str(), backup.c_str()) == 0) rename.replaced_backup = backup;
    pending_.reset(new Rename(rename));
  }

  void Renamed(bool renamed) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_) return;
    if (renamed) {
      renames_.push_back(*pending_);
    } else if (!pending_->replaced_backup.empty()) {
      unlink(pending_->replaced_backup.c_str());
    }
    pending_.reset();
  }

  // A rename is on the disk once both of its folders are.
  void FolderSynced(const std::string& folder) {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Rename& rename : renames_) {
      if (rename.source_folder == folder) rename.source_synced = true;
      if (rename.target_folder == folder) rename.target_synced = true;
    }
    std::vector<Rename> pending;
    for (Rename& rename : renames_) {
      if (rename.source_synced && rename.target_synced) {
        if (!rename.replaced_backup.empty()) unlink(rename.replaced_backup.c_str());
      } else {
        pending.push_back(rename);
      }
    }
    renames_.swap(pending);
  }

  // Cuts each unflushed file to nothing, undoes the unsynced renames, latest first, and stops
  // watching; the number of files cut and renames undone.
  LONG Cut() {
    const std::lock_guard<std::mutex> lock(mutex_);
    LONG undone = 0;
    for (const auto& file : unflushed_) {
      if (ftruncate(file.second, 0) == 0) ++undone;
      close(file.second);
    }
    unflushed_.clear();
    for (auto rename = renames_.rbegin(); rename != renames_.rend(); ++rename) {
      FileKey at_target;
      if (KeyOfPath(rename->target, &at_target) && at_target == rename->moved &&
          std::rename(rename->target.c_str(), rename->source.c_str()) == 0) {
        ++undone;
      }
      if (!rename->replaced_backup.empty()) {
        std::rename(rename->replaced_backup.c_str(), rename->target.c_str());
      }
    }
    renames_.clear();
    watching_ = false;
    return undone;
  }

 private:
  using FileKey = std::pair<dev_t, ino_t>;
  struct Rename {
    std::string source;
    std::string target;
    std::string source_folder;
    std::string target_folder;
    FileKey moved;
    std::string replaced_backup;  // empty: the target did not exist
    bool source_synced = false;
    bool target_synced = false;
  };

  static bool KeyOf(int fd, FileKey* key) {
    struct stat status;
    if (fstat(fd, &status) != 0) return false;
    *key = FileKey(status.st_dev, status.st_ino);
    return true;
  }
  static bool KeyOfPath(const std::string& path, FileKey* key) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return false;
    *key = FileKey(status.st_dev, status.st_ino);
    return true;
  }

  std::mutex mutex_;
  bool watching_ = false;
  std::map<FileKey, int> unflushed_;
  std::vector<Rename> renames_;
  std::unique_ptr<Rename> pending_;
};

}  // namespace

namespace seams {

bool ExecutablePathOverride(std::u16string* path) { return ExecutablePath().Get(path); }
bool TakeFailingThreadStart() { return TakeFailure(&g_failing_thread_starts); }
bool TakeFailingRandomDraw() { return TakeFailure(&g_failing_random_draws); }
void CountWriteThroughMove() { g_write_through_moves.fetch_add(1); }
void NoteWritten(int fd) { PowerCutWatch::Get().Written(fd); }
void NoteFlushed(int fd) { PowerCutWatch::Get().Flushed(fd); }
void NoteRenaming(const std::string& source, const std::string& target,
                  const std::string& source_folder, const std::string& target_folder) {
  PowerCutWatch::Get().Renaming(source, target, source_folder, target_folder);
}
void NoteRenamed(bool renamed) { PowerCutWatch::Get().Renamed(renamed); }
void NoteFolderSynced(const std::string& folder) { PowerCutWatch::Get().FolderSynced(folder); }

}  // namespace seams
}  // namespace edr_platform

extern "C" {

void SetExecutablePathForTesting(const WCHAR* path) {
  try {
    edr_platform::ExecutablePath().Set(path);
  } catch (...) {
    // Out of memory: the earlier setting stays.
  }
}

LONG GetWriteThroughMovesForTesting(void) { return edr_platform::g_write_through_moves.load(); }

void FailThreadStartsForTesting(LONG count) {
  edr_platform::g_failing_thread_starts.store(count > 0 ? count : 0);
}

void FailRandomForTesting(LONG count) {
  edr_platform::g_failing_random_draws.store(count > 0 ? count : 0);
}

void WatchForPowerCutForTesting(void) { edr_platform::PowerCutWatch::Get().Start(); }

LONG SimulatePowerCutForTesting(void) { return edr_platform::PowerCutWatch::Get().Cut(); }

BOOL SetAnsiCodePageForTesting(UINT code_page) {
  return edr_platform::SetAnsiCodePage(code_page) ? TRUE : FALSE;
}

}  // extern "C"
