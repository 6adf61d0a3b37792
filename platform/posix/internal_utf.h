// UTF-16 <-> UTF-8 for the layer's own use: the paths and names that it hands to the
// system calls and the file names that it reads back from the system.
#ifndef EDR_PLATFORM_POSIX_INTERNAL_UTF_H_
#define EDR_PLATFORM_POSIX_INTERNAL_UTF_H_

#include <string>

#include "platform/win_api.h"

namespace edr_platform {

// Converts a zero-terminated UTF-16 text to UTF-8. False for a lone surrogate, which has no
// UTF-8 form: the system would see another name than the caller meant.
bool Utf16ToUtf8(const WCHAR* text, std::string* utf8);

// Converts UTF-8 from the system (a file name can hold any bytes) to UTF-16; every
// malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);

// The native form of a caller's path. On failure sets the last error as Windows does for
// such a path (ERROR_PATH_NOT_FOUND for null or empty, ERROR_INVALID_NAME for text that
// cannot name a file) and returns false.
bool NativePath(const WCHAR* path, std::string* native);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_INTERNAL_UTF_H_
