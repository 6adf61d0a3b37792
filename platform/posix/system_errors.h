// The Windows error code for a failed system call, and the guard that keeps C++ exceptions
// inside the layer's exports.
#ifndef EDR_PLATFORM_POSIX_SYSTEM_ERRORS_H_
#define EDR_PLATFORM_POSIX_SYSTEM_ERRORS_H_

#include <string>

#include "platform/win_api.h"

namespace edr_platform {

// The closest Windows code for an errno value.
DWORD ErrorFromErrno(int errno_value);

// As ErrorFromErrno, for a call on `path`: ENOENT means ERROR_FILE_NOT_FOUND when the
// folder of the path exists and ERROR_PATH_NOT_FOUND when it does not, as on Windows.
DWORD PathErrorFromErrno(int errno_value, const std::string& path);

// Sets the last error from errno.
void SetLastErrorFromErrno();

// Runs an export's body; an exception (only std::bad_alloc can come from the layer's own
// code) becomes ERROR_NOT_ENOUGH_MEMORY and the export's failure result.
template <typename Result, typename Body>
Result GuardExport(Result failure, Body body) {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_SYSTEM_ERRORS_H_
