#include "platform/posix/system_errors.h"

#include <sys/stat.h>

#include <cerrno>

namespace edr_platform {
namespace {

bool FolderOfPathExists(const std::string& path) {
  const size_t separator = path.find_last_of('/');
  if (separator == std::string::npos) return true;  // the current directory
  // "/a/b.txt" gives "/a"; for "/b.txt" the separator is at 0, where substr would give an empty
  // string instead of the root.
  const std::string folder = separator == 0 ? std::string("/") : path.substr(0, separator);
  struct stat status;
  return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

DWORD ErrorFromErrno(int errno_value) {
  switch (errno_value) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ELOOP:  // links that lead round in a circle, or too many of them
      return ERROR_CANT_RESOLVE_FILENAME;
    case ENXIO:  // a fifo that no one reads, or a device that is not there
      return ERROR_PIPE_NOT_CONNECTED;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY:
      return ERROR_FILE_EXISTS;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // a file as large as the file system, or the process's limit, lets it grow
      return ERROR_DISK_FULL;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

DWORD PathErrorFromErrno(int errno_value, const std::string& path) {
  // The folder check calls stat, which may overwrite errno; the result rests on the value passed
  // in.
  if (errno_value == ENOENT && !FolderOfPathExists(path)) return ERROR_PATH_NOT_FOUND;
  return ErrorFromErrno(errno_value);
}

// Call it straight after the failed call, before anything else can change errno.
void SetLastErrorFromErrno() { SetLastError(ErrorFromErrno(errno)); }

}  // namespace edr_platform
