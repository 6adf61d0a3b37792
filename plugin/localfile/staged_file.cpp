#include "plugin/localfile/staged_file.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <random>
#include <string_view>

#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"

namespace {

bool WriteWhole(HANDLE file, std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return false;
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void LogFailure(const WCHAR* step, DWORD error, const WideString& path) {
  PluginLogFormat(kLogFailure,
                  WIDE("Local policy XML file save failure! %s failed, error %u, path=%s"), step,
                  static_cast<unsigned>(error), path.c_str());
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

HANDLE CreateStagingFile(const WideString& temporary_path) {
  return CreateFileW(temporary_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

WideString StagingPathFor(const WideString& path) { return path + WIDE(".tmp"); }

bool DeleteLocalFile(const WideString& path) {
  return TryWhileHeld([&] { return DeleteFileW(path.c_str()); }) != FALSE;
}

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Write(const WideString& path, const std::string& head, const TextSource& body) {
  Discard();
  // A folder in the file's place would refuse the move only after the store has been
  // written: found out now, nothing is written anywhere.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    PluginLogFormat(kLogFailure,
                    WIDE("Local policy XML file save failure! A folder takes its place, path=%s"),
                    path.c_str());
    return false;
  }
  WideString temporary_path = StagingPathFor(path);
  // What a dead writer left is taken away first: a file, or a link, never a folder. CREATE_NEW
  // then makes sure that the file written is a new one of ours, not a link that someone put
  // there in between.
  DeleteFileW(temporary_path.c_str());
  HANDLE file = CreateStagingFile(temporary_path);
  if (file == INVALID_HANDLE_VALUE &&
      GetFileAttributesW(temporary_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    // Something that no writer of the file left, such as a folder, holds the usual name. It is
    // not ours to remove, and it must not refuse every delivery: a name of this write's own.
    // (A process that dies while staging so leaves its temporary file behind.)
    const WideString taken = temporary_path;
    for (int attempt = 0; attempt < kUniqueNameAttempts && file == INVALID_HANDLE_VALUE;
         ++attempt) {
      temporary_path = FormatWide(WIDE("%s.%016llx.tmp"), path.c_str(),
                                  static_cast<unsigned long long>(UnforeseeableBits()));
      file = CreateStagingFile(temporary_path);
    }
    if (file != INVALID_HANDLE_VALUE) {
      PluginLogFormat(kLogFailure,
                      WIDE("Local policy XML file: the temporary name %s is taken by something "
                           "that is not the plug-in's (a folder?), which is left alone; staged "
                           "as %s instead! path=%s"),
                      taken.c_str(), temporary_path.c_str(), path.c_str());
    }
  }
  if (file == INVALID_HANDLE_VALUE) {
    LogFailure(WIDE("creating the temporary file"), GetLastError(), path);
    return false;
  }

  const WCHAR* failed_step = nullptr;
  DWORD error = ERROR_SUCCESS;
  // A body that throws leaves nothing behind.
  const auto write_body = [&] {
    try {
      return body([&](const char* piece, size_t size) {
        return WriteWhole(file, std::string_view(piece, size));
      });
    } catch (...) {
      CloseHandle(file);
      DeleteFileW(temporary_path.c_str());
      throw;
    }
  };
  if (!WriteWhole(file, head)) {
    failed_step = WIDE("writing the byte-order mark");
  } else if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    failed_step = WIDE("moving to the end of the file");
  } else if (!write_body()) {
    failed_step = WIDE("writing the text");
  } else if (!FlushFileBuffers(file)) {
    // On the disk before anything relies on it: a crash then finds the old file or the whole
    // new one.
    failed_step = WIDE("flushing the temporary file");
  }
  if (failed_step != nullptr) error = GetLastError();
  if (!CloseHandle(file) && failed_step == nullptr) {
    failed_step = WIDE("closing the temporary file");
    error = GetLastError();
  }
  if (failed_step != nullptr) {
    DeleteFileW(temporary_path.c_str());
    LogFailure(failed_step, error, path);
    return false;
  }
  path_ = path;
  temporaryPath_ = temporary_path;
  return true;
}

bool StagedFile::ClaimPlace() {
  if (!staged()) {
    LogFailure(WIDE("staging the file"), ERROR_FILE_NOT_FOUND, path_);
    return false;
  }
  ReleasePlace();
  constexpr DWORD kPauseMilliseconds = 50;
  for (DWORD waited = 0;; waited += kPauseMilliseconds) {
    place_ =
        CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (place_ != INVALID_HANDLE_VALUE) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // nothing there to hold or to replace
    if (error != ERROR_SHARING_VIOLATION || waited >= kClaimWaitMilliseconds) {
      Discard();
      LogFailure(WIDE("claiming the file's place"), error, path_);
      return false;
    }
    Sleep(kPauseMilliseconds);
  }
}

bool StagedFile::MoveIntoPlace() {
  if (!staged()) {
    LogFailure(WIDE("staging the file"), ERROR_FILE_NOT_FOUND, path_);
    return false;
  }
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
    LogFailure(WIDE("replacing the file"), error, path_);
    return false;
  }
  temporaryPath_.clear();
  return true;
}

void StagedFile::ReleasePlace() {
  if (place_ == INVALID_HANDLE_VALUE) return;
  CloseHandle(place_);
  place_ = INVALID_HANDLE_VALUE;
}

void StagedFile::Discard() {
  ReleasePlace();
  if (!staged()) return;
  DeleteFileW(temporaryPath_.c_str());
  temporaryPath_.clear();
}
