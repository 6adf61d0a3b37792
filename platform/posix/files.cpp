// Files: CreateFileW's dispositions over open(2), and the Windows error codes for them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/file_object.h"
#include "platform/posix/handles.h"
#include "platform/posix/internal_utf.h"
#include "platform/posix/share_modes.h"
#include "platform/posix/system_errors.h"
#include "platform/posix/test_seams.h"

namespace edr_platform {

FileObject::~FileObject() {
  ShareModes::Get().Remove(this);
  close(fd_);
}

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kOwnerOnlyFileMode = 0600;

// How open(2) is asked: the flags beside the disposition's, and the mode of a new file.
struct OpenManner {
  int flags;
  mode_t new_file_mode;
};

OpenManner MannerFor(DWORD access, DWORD flags_and_attributes) {
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // Non-blocking, so that a fifo or a device does not hold the open (under the share modes'
  // lock) until its other end comes; a disk file is made blocking again once it is known.
  int flags = (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | O_NONBLOCK;
  if ((flags_and_attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) flags |= O_NOFOLLOW;
  const mode_t mode =
      (flags_and_attributes & EDR_FILE_FLAG_OWNER_ONLY) != 0 ? kOwnerOnlyFileMode : kNewFileMode;
  return OpenManner{flags, mode};
}

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens as the disposition says; `*existed` tells whether the file was there before, which
// Windows reports as ERROR_ALREADY_EXISTS for CREATE_ALWAYS and OPEN_ALWAYS.
constexpr int kCreateOrOpenAttempts = 8;

int OpenForDisposition(const std::string& path, const OpenManner& manner, DWORD disposition,
                       bool* existed) {
  *existed = false;
  const auto open_with = [&](int flags) {
    return OpenRetrying(path, manner.flags | flags, manner.new_file_mode);
  };
  switch (disposition) {
    case CREATE_NEW:
      return open_with(O_CREAT | O_EXCL);
    case OPEN_EXISTING:
      return open_with(0);
    case TRUNCATE_EXISTING:
      return open_with(O_TRUNC);
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: {
      const int keep_or_truncate = disposition == CREATE_ALWAYS ? O_TRUNC : 0;
      // Creating exclusively first is the only way to learn whether the file was new; a
      // file removed between the two opens is tried again, a few times.
      for (int attempt = 0; attempt < kCreateOrOpenAttempts; ++attempt) {
        const int fd = open_with(O_CREAT | O_EXCL);
        if (fd >= 0 || errno != EEXIST) return fd;
        const int existing = open_with(keep_or_truncate);
        if (existing >= 0 || errno != ENOENT) {
          *existed = existing >= 0;
          return existing;
        }
      }
      // A name that exists and yet cannot be opened, such as a link to nothing: create
      // through it, as Windows follows a link, without learning whether it was new.
      return open_with(O_CREAT | keep_or_truncate);
    }
    default:
      errno = EINVAL;
      return -1;
  }
}

// The Windows code for a failed open of `path`.
DWORD OpenError(int error, const std::string& path, const OpenManner& manner) {
  if (error == ELOOP && (manner.flags & O_NOFOLLOW) != 0) {
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
      return ERROR_CANT_ACCESS_FILE;  // the link itself, which cannot be opened here
    }
  }
  return PathErrorFromErrno(error, path);
}

HANDLE CreateFileHandle(LPCWSTR path, DWORD access, DWORD share, DWORD disposition,
                        DWORD flags_and_attributes) {
  std::string native;
  if (!NativePath(path, &native)) return INVALID_HANDLE_VALUE;
  // Windows refuses to truncate through a handle that may not write.
  if (disposition == TRUNCATE_EXISTING && (access & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // The share modes are checked before the open, which may truncate the file.
  ShareModes& share_modes = ShareModes::Get();
  const auto lock = share_modes.Lock();
  const DWORD sharing = share_modes.CheckOpen(native, access, share);
  if (sharing != ERROR_SUCCESS) {
    SetLastError(sharing);
    return INVALID_HANDLE_VALUE;
  }

  bool existed = false;
  const OpenManner manner = MannerFor(access, flags_and_attributes);
  const int fd = OpenForDisposition(native, manner, disposition, &existed);
  if (fd < 0) {
    SetLastError(OpenError(errno, native, manner));
    return INVALID_HANDLE_VALUE;
  }
  // Windows opens no folder through CreateFileW without backup semantics.
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (S_ISREG(status.st_mode)) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
      SetLastErrorFromErrno();
      close(fd);
      return INVALID_HANDLE_VALUE;
    }
  }

  auto file = std::make_unique<FileObject>(fd, access);
  share_modes.Add(file.get(), FileIdentity{status.st_dev, status.st_ino}, access, share);
  HANDLE const handle = OpenHandle(std::move(file));
  if (handle == nullptr) return INVALID_HANDLE_VALUE;
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// A fifo or a device is used without waiting (see CreateFileHandle): one that has nothing to
// give or take yet says so as a Windows pipe in that mode does.
void SetTransferError() { SetLastError(errno == EAGAIN ? ERROR_NO_DATA : ErrorFromErrno(errno)); }

BOOL WriteWhole(const FileObject& file, const void* buffer, DWORD size, DWORD* written) {
  if (!file.Allows(GENERIC_WRITE)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const char* const bytes = static_cast<const char*>(buffer);
  DWORD done = 0;
  while (done < size) {
    const ssize_t result = write(file.fd(), bytes + done, size - done);
    if (result < 0) {
      if (errno == EINTR) continue;
      SetTransferError();
      *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(result);
  }
  *written = done;
  return TRUE;
}

// A disk file gives all that was asked for unless it ends first, as ReadFile does.
BOOL ReadWhole(const FileObject& file, void* buffer, DWORD size, DWORD* read_count) {
  if (!file.Allows(GENERIC_READ)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  char* const bytes = static_cast<char*>(buffer);
  DWORD done = 0;
  while (done < size) {
    const ssize_t result = read(file.fd(), bytes + done, size - done);
    if (result < 0) {
      if (errno == EINTR) continue;
      SetTransferError();
      *read_count = done;
      return FALSE;
    }
    if (result == 0) break;
    done += static_cast<DWORD>(result);
  }
  *read_count = done;
  return TRUE;
}

DWORD MovePointer(const FileObject& file, LONG distance, LONG* distance_high, DWORD method) {
  // Without a high part the distance is a signed 32-bit value; with one, both halves form
  // a signed 64-bit distance.
  int64_t offset = distance;
  if (distance_high != nullptr) {
    offset =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                             static_cast<uint32_t>(distance));
  }
  int64_t origin;
  if (method == FILE_BEGIN) {
    origin = 0;
  } else if (method == FILE_CURRENT) {
    origin = lseek(file.fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat status;
    origin = fstat(file.fd(), &status) == 0 ? status.st_size : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (origin < 0) {
    SetLastErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t target = origin + offset;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without a high part Windows refuses a position that its result cannot show.
  if (distance_high == nullptr && target > static_cast<int64_t>(UINT32_MAX) - 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(file.fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(target >> 32);
  const DWORD low = static_cast<DWORD>(target & 0xFFFFFFFF);
  // A caller with a high part tells this low half from a failure by the last error.
  if (low == INVALID_SET_FILE_POINTER) SetLastError(ERROR_SUCCESS);
  return low;
}

bool PathExists(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// rename(2) replaces the target in one step; without MOVEFILE_REPLACE_EXISTING an existing
// target must stay, which RENAME_NOREPLACE checks in the same step.
bool RenamePath(const std::string& source, const std::string& target, bool replace) {
  if (replace) return rename(source.c_str(), target.c_str()) == 0;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
  // A file system without RENAME_NOREPLACE: check, then rename.
  if (PathExists(target)) {
    errno = EEXIST;
    return false;
  }
  return rename(source.c_str(), target.c_str()) == 0;
}

// The folder that holds `path`, or "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t separator = path.find_last_of('/');
  if (separator == std::string::npos) return ".";
  return separator == 0 ? std::string("/") : path.substr(0, separator);
}

// A rename is on the disk once the folder that holds the name is: fsync of the file itself
// does not write its entry in the folder.
bool SyncFolder(const std::string& folder) {
  int fd;
  do {
    fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

BOOL MovePath(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  if ((flags & ~(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string native_source;
  std::string native_target;
  if (!NativePath(existing, &native_source) || !NativePath(target, &native_target)) {
    return FALSE;
  }
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  // A file held open without FILE_SHARE_DELETE can neither move away nor be replaced.
  ShareModes& share_modes = ShareModes::Get();
  const auto lock = share_modes.Lock();
  DWORD sharing = share_modes.CheckRemove(native_source, ERROR_SHARING_VIOLATION);
  if (sharing == ERROR_SUCCESS && replace) {
    sharing = share_modes.CheckRemove(native_target, ERROR_ACCESS_DENIED);
  }
  if (sharing != ERROR_SUCCESS) {
    SetLastError(sharing);
    return FALSE;
  }
  const std::string target_folder = FolderOf(native_target);
  const std::string source_folder = FolderOf(native_source);
  seams::NoteRenaming(native_source, native_target, source_folder, target_folder);
  const bool renamed = RenamePath(native_source, native_target, replace);
  seams::NoteRenamed(renamed);
  if (renamed) {
    if ((flags & MOVEFILE_WRITE_THROUGH) == 0) return TRUE;
    if (!SyncFolder(target_folder) ||
        (source_folder != target_folder && !SyncFolder(source_folder))) {
      SetLastErrorFromErrno();
      return FALSE;
    }
    seams::NoteFolderSynced(target_folder);
    seams::NoteFolderSynced(source_folder);
    seams::CountWriteThroughMove();
    return TRUE;
  }

  const int error = errno;
  if (error == EEXIST || error == ENOTEMPTY) {
    SetLastError(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
  } else if (error == ENOENT && !PathExists(native_source)) {
    SetLastError(PathErrorFromErrno(error, native_source));
  } else if (error == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // the target's folder
  } else {
    SetLastError(ErrorFromErrno(error));
  }
  return FALSE;
}

}  // namespace
}  // namespace edr_platform

extern "C" {

// The share mode holds against the other handles of this process (share_modes.h); of the
// flags and attributes only FILE_FLAG_OPEN_REPARSE_POINT and EDR_FILE_FLAG_OWNER_ONLY count.
// Security attributes and templates are accepted and not used.
HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD disposition, DWORD flags_and_attributes, HANDLE) {
  return edr_platform::GuardExport<HANDLE>(INVALID_HANDLE_VALUE, [&] {
    return edr_platform::CreateFileHandle(path, access, share, disposition, flags_and_attributes);
  });
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  DWORD ignored = 0;
  DWORD* const count = written != nullptr ? written : &ignored;
  *count = 0;
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const edr_platform::FileObject& target = *object.as<edr_platform::FileObject>();
  const BOOL whole = edr_platform::WriteWhole(target, buffer, size, count);
  if (*count != 0) edr_platform::seams::NoteWritten(target.fd());
  return whole;
}

BOOL WINAPI FlushFileBuffers(HANDLE file) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  const int fd = object.as<edr_platform::FileObject>()->fd();
  if (fsync(fd) != 0) {
    SetLastError(edr_platform::ErrorFromErrno(errno));
    return FALSE;
  }
  edr_platform::seams::NoteFlushed(fd);
  return TRUE;
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  DWORD ignored = 0;
  DWORD* const count = read != nullptr ? read : &ignored;
  *count = 0;
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  if (overlapped != nullptr || (buffer == nullptr && size != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return edr_platform::ReadWhole(*object.as<edr_platform::FileObject>(), buffer, size, count);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return INVALID_SET_FILE_POINTER;
  return edr_platform::MovePointer(*object.as<edr_platform::FileObject>(), distance, distance_high,
                                   method);
}

BOOL WINAPI DeleteFileW(LPCWSTR path) {
  return edr_platform::GuardExport<BOOL>(FALSE, [&] {
    std::string native;
    if (!edr_platform::NativePath(path, &native)) return FALSE;
    edr_platform::ShareModes& share_modes = edr_platform::ShareModes::Get();
    const auto lock = share_modes.Lock();
    const DWORD sharing = share_modes.CheckRemove(native, ERROR_SHARING_VIOLATION);
    if (sharing != ERROR_SUCCESS) {
      SetLastError(sharing);
      return FALSE;
    }
    if (unlink(native.c_str()) == 0) return TRUE;
    SetLastError(edr_platform::PathErrorFromErrno(errno, native));
    return FALSE;
  });
}

BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  return edr_platform::GuardExport<BOOL>(
      FALSE, [&] { return edr_platform::MovePath(existing, target, flags); });
}

DWORD WINAPI GetFileType(HANDLE file) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FILE_TYPE_UNKNOWN;
  struct stat status;
  if (fstat(object.as<edr_platform::FileObject>()->fd(), &status) != 0) {
    edr_platform::SetLastErrorFromErrno();
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(status.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(status.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;  // a block device: no file of Windows' is one
}

BOOL WINAPI GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  if (information == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  struct stat status;
  if (fstat(object.as<edr_platform::FileObject>()->fd(), &status) != 0) {
    edr_platform::SetLastErrorFromErrno();
    return FALSE;
  }
  *information = BY_HANDLE_FILE_INFORMATION{};
  information->dwFileAttributes =
      S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  // The device number folded into the serial's 32 bits; the inode whole.
  const uint64_t device = static_cast<uint64_t>(status.st_dev);
  information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  const uint64_t size = static_cast<uint64_t>(status.st_size);
  information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(size);
  information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
  const uint64_t inode = static_cast<uint64_t>(status.st_ino);
  information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  information->nFileIndexLow = static_cast<DWORD>(inode);
  return TRUE;
}

BOOL WINAPI EdrIsPrivateFile(HANDLE file) {
  const edr_platform::ObjectReference object(file, edr_platform::ObjectKind::kFile);
  if (!object) return FALSE;
  struct stat status;
  if (fstat(object.as<edr_platform::FileObject>()->fd(), &status) != 0) {
    edr_platform::SetLastErrorFromErrno();
    return FALSE;
  }
  return status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // extern "C"
