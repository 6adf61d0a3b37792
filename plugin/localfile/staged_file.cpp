#include "plugin/localfile/staged_file.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <new>
#include <random>
#include <string_view>
#include <vector>

#include "interfaces/plugin_log_texts.h"
#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"
#include "text/executable_folder.h"

namespace {

bool WriteWhole(HANDLE file, std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return false;
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Windows refuses to replace or delete a file while a handle opened without
// FILE_SHARE_DELETE holds it (a reader of the local file, a scanner): the step is tried again
// for up to a second.
template <typename Step>
BOOL TryWhileHeld(Step step) {
  constexpr int kAttempts = 50;
  constexpr DWORD kPauseMilliseconds = 20;
  for (int attempt = 1;; ++attempt) {
    if (step()) return TRUE;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        attempt == kAttempts) {
      return FALSE;
    }
    Sleep(kPauseMilliseconds);
  }
}

// Write-through: the new name is on the disk when the call returns, so that a power cut
// after the run's report cannot bring back the old file beside the new rows.
BOOL MoveReplacing(const WCHAR* from, const WCHAR* to) {
  return TryWhileHeld([&] {
    return edr_platform::MoveFileWithFlags(from, to,
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  });
}

// Tries for a temporary name of its own when the usual one is taken.
constexpr int kUniqueNameAttempts = 8;

// 64 bits that no one can foresee, so that no one can put anything at the name first.
uint64_t UnforeseeableBits() {
  try {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  } catch (...) {
    // No source of randomness: the clock still gives a name that was free a moment ago,
    // which CREATE_NEW makes sure of.
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
}

// The byte that a run's staging file is locked at while the run lives: far past any content,
// so that the lock, which Windows holds against reads and writes of its bytes, stands in no
// reader's way.
OVERLAPPED OwnersRegion() {
  OVERLAPPED region = {};
  region.OffsetHigh = 0x40000000;
  return region;
}

// A new staging file, locked for as long as this run has it open: the lock is what tells a
// live run's file from one that a process which died left (the system lets go of a dead
// process's locks). Deletion is shared, so that the file can be moved into place open.
HANDLE CreateStagingFile(const WideString& temporary_path) {
  HANDLE file =
      CreateFileW(temporary_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return file;
  OVERLAPPED region = OwnersRegion();
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
    // Someone who swept this plcId's staging files took the lock between the creation and
    // now, and removes the file: the name is not this run's.
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// Whether `name` is one that a staging of the file named `base` takes: base + ".tmp", or
// base + ".<16 hex digits>.tmp" (CreateStagingFileOfItsOwn).
bool IsStagingName(const WideString& name, const WideString& base) {
  const WideString usual = base + WIDE(".tmp");
  if (name == usual) return true;
  constexpr size_t kDigits = 16;
  if (name.size() != usual.size() + 1 + kDigits || name.compare(0, base.size(), base) != 0 ||
      name[base.size()] != WIDE('.') ||
      name.compare(base.size() + 1 + kDigits, WideString::npos, WIDE(".tmp")) != 0) {
    return false;
  }
  for (size_t i = base.size() + 1; i < base.size() + 1 + kDigits; ++i) {
    const WCHAR c = name[i];
    if (!((c >= WIDE('0') && c <= WIDE('9')) || (c >= WIDE('a') && c <= WIDE('f')))) return false;
  }
  return true;
}

// Removes the staging file at `path` when no live run has it: it can be opened for writing
// (another handle of this process that stages it shares no writing) and its owner's lock
// taken (a run in another process holds it until its move). A folder cannot be opened so and
// stays; a link is opened as itself, never followed, and removed as a file would be.
void RemoveIfNoRunHasIt(const WideString& path) {
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // Here a link cannot be opened as itself; it is no run's file either.
    if (GetLastError() == ERROR_CANT_ACCESS_FILE) DeleteFileW(path.c_str());
    return;
  }
  OVERLAPPED region = OwnersRegion();
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &region)) {
    // Held by this sweep until it is gone, so that no run takes it for its own meanwhile.
    DeleteFileW(path.c_str());
    UnlockFileEx(file, 0, 1, 0, &region);
  }
  CloseHandle(file);
}

// A folder in the file's place would refuse the move only after the store has been written:
// found out before anything is written anywhere.
Status RefuseFolderInPlace(const WideString& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return Status::Refused(WIDE("A folder takes its place"));
  }
  return Status::Ok();
}

// Something that no writer of the file left, such as a folder, or a run that still stages,
// holds the usual name. It is not ours to remove, and it must not refuse every delivery: a name
// of this write's own. (A process that dies while staging so leaves its temporary file behind,
// which the next staging of the file removes.)
HANDLE CreateStagingFileOfItsOwn(const WideString& path, WideString* temporary_path) {
  const WideString taken = *temporary_path;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kUniqueNameAttempts && file == INVALID_HANDLE_VALUE; ++attempt) {
    *temporary_path = FormatWide(WIDE("%s.%016llx.tmp"), path.c_str(),
                                 static_cast<unsigned long long>(UnforeseeableBits()));
    file = CreateStagingFile(*temporary_path);
  }
  if (file != INVALID_HANDLE_VALUE) {
    PluginLogFormat(kLogFailure,
                    WIDE("Local policy XML file: the temporary name %s is taken by something "
                         "that is not the plug-in's (a folder?) or by a run that is still "
                         "staging, which is left alone; staged as %s instead! path=%s"),
                    taken.c_str(), temporary_path->c_str(), path.c_str());
  }
  return file;
}

// A new temporary file for `path`, at *temporary_path.
Status OpenStagingFile(const WideString& path, WideString* temporary_path, HANDLE* file) {
  *temporary_path = StagingPathFor(path);
  // What dead writers left is taken away first: files, or links, never a folder, nor a live
  // run's file. CREATE_NEW then makes sure that the file written is a new one of ours, not a
  // link that someone put there in between.
  RemoveDeadStagingFiles(path);
  *file = CreateStagingFile(*temporary_path);
  if (*file == INVALID_HANDLE_VALUE &&
      GetFileAttributesW(temporary_path->c_str()) != INVALID_FILE_ATTRIBUTES) {
    *file = CreateStagingFileOfItsOwn(path, temporary_path);
  }
  if (*file == INVALID_HANDLE_VALUE) {
    return Status::SystemFailure(WIDE("creating the temporary file"), GetLastError());
  }
  return Status::Ok();
}

// The head, then the body piece by piece, flushed to the disk: a crash after this finds the
// old file or the whole new one. The file stays open.
Status WriteContent(HANDLE file, const std::string& head, const TextSource& body) {
  if (!WriteWhole(file, head))
    return Status::SystemFailure(WIDE("writing the byte-order mark"), GetLastError());
  if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    return Status::SystemFailure(WIDE("moving to the end of the file"), GetLastError());
  }
  bool written = false;
  try {
    written = body([&](const char* piece, size_t size) {
      return WriteWhole(file, std::string_view(piece, size));
    });
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
  if (!written) return Status::SystemFailure(WIDE("writing the text"), GetLastError());
  if (!FlushFileBuffers(file))
    return Status::SystemFailure(WIDE("flushing the temporary file"), GetLastError());
  return Status::Ok();
}

}  // namespace

WideString StagingPathFor(const WideString& path) { return path + WIDE(".tmp"); }

void RemoveDeadStagingFiles(const WideString& path) {
  const WideString folder = FolderOfPath(path);
  const WideString base = path.substr(folder.size());
  if (base.empty()) return;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((path + WIDE(".*")).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  // The names first, then the removals: a folder that changes under a search may be read
  // again from a place that is not where it was.
  std::vector<WideString> found;
  do {
    const WideString name(entry.cFileName);
    if (IsStagingName(name, base)) found.push_back(folder + name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  for (const WideString& staging : found) RemoveIfNoRunHasIt(staging);
}

Status DeleteLocalFile(const WideString& path) {
  if (TryWhileHeld([&] { return DeleteFileW(path.c_str()); })) return Status::Ok();
  return Status::SystemFailure(WIDE("deleting the file"), GetLastError());
}

Status MoveLocalFile(const WideString& from, const WideString& to) {
  if (MoveReplacing(from.c_str(), to.c_str())) return Status::Ok();
  return Status::SystemFailure(WIDE("moving the file"), GetLastError());
}

void LogSaveFailure(const Status& failure, const WideString& path) {
  PluginLogFormat(kLogFailure, kLocalFileSaveFailureFormat.wide, failure.reason(), path.c_str());
}

StagedFile::~StagedFile() { Discard(); }

Status StagedFile::Write(const WideString& path, const std::string& head, const TextSource& body) {
  Discard();
  path_ = path;
  Status status = RefuseFolderInPlace(path);
  if (!status.ok()) return status;
  WideString temporary_path;
  HANDLE file = INVALID_HANDLE_VALUE;
  status = OpenStagingFile(path, &temporary_path, &file);
  if (!status.ok()) return status;
  try {
    status = WriteContent(file, head, body);
  } catch (...) {
    // A body that throws leaves nothing behind.
    DeleteFileW(temporary_path.c_str());
    CloseHandle(file);
    throw;
  }
  if (!status.ok()) {
    DeleteFileW(temporary_path.c_str());
    CloseHandle(file);
    return status;
  }
  // Held open, and so locked, until the file is moved or discarded.
  temporaryPath_ = temporary_path;
  staging_ = file;
  return Status::Ok();
}

Status StagedFile::ClaimPlace() {
  if (!staged()) return Status::SystemFailure(WIDE("staging the file"), ERROR_FILE_NOT_FOUND);
  ReleasePlace();
  constexpr DWORD kPauseMilliseconds = 50;
  for (DWORD waited = 0;; waited += kPauseMilliseconds) {
    place_ =
        CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (place_ != INVALID_HANDLE_VALUE) return Status::Ok();
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return Status::Ok();  // nothing there to hold or replace
    if (error != ERROR_SHARING_VIOLATION || waited >= kClaimWaitMilliseconds) {
      Discard();
      return Status::SystemFailure(WIDE("claiming the file's place"), error);
    }
    Sleep(kPauseMilliseconds);
  }
}

Status StagedFile::MoveIntoPlace() {
  if (!staged()) return Status::SystemFailure(WIDE("staging the file"), ERROR_FILE_NOT_FOUND);
  // Where the system lets a file be replaced while a handle that shares deletion holds it,
  // the claimed file is replaced as it is held. Windows does not: the hold is let go just
  // before the move, so that only a reader that opens the file in that instant can still
  // be in the way, and it is waited for as ever. Never a moment without a file at `path`.
  bool moved = false;
  if (place_ != INVALID_HANDLE_VALUE) {
    moved = edr_platform::MoveFileWithFlags(temporaryPath_.c_str(), path_.c_str(),
                                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
            FALSE;
    ReleasePlace();
  }
  if (!moved) moved = MoveReplacing(temporaryPath_.c_str(), path_.c_str()) != FALSE;
  if (!moved) {
    const DWORD error = GetLastError();
    Discard();
    return Status::SystemFailure(WIDE("replacing the file"), error);
  }
  // The handle now holds the file in its place; its lock, past the content, goes with it.
  CloseStaging();
  temporaryPath_.clear();
  return Status::Ok();
}

void StagedFile::ReleasePlace() {
  if (place_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(place_);
  place_ = INVALID_HANDLE_VALUE;
}

void StagedFile::CloseStaging() {
  if (staging_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(staging_);
  staging_ = INVALID_HANDLE_VALUE;
}

void StagedFile::Discard() {
  ReleasePlace();
  if (!staged()) return;
  // Deleted while still locked, so that no sweep meanwhile takes the name for a dead run's.
  DeleteFileW(temporaryPath_.c_str());
  CloseStaging();
  temporaryPath_.clear();
}
