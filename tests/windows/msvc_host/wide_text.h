// The few text operations the host needs, on zero-terminated texts (no C run-time here).
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_WIDE_TEXT_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_WIDE_TEXT_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

uint32_t WideLength(const WCHAR* text);
bool WideEqual(const WCHAR* a, const WCHAR* b);
// The first place where `part` starts in `text`, or null.
const WCHAR* WideFind(const WCHAR* text, const WCHAR* part);
inline bool WideContains(const WCHAR* text, const WCHAR* part) {
  return WideFind(text, part) != nullptr;
}
// Copies as much of `text` as fits into `buffer` of `size` characters, always terminated.
void WideCopy(WCHAR* buffer, uint32_t size, const WCHAR* text);
// Appends `text` to the terminated text in `buffer` of `size` characters, cut to fit.
void WideAppend(WCHAR* buffer, uint32_t size, const WCHAR* text);

// `part` within the first `size` bytes of `bytes`.
bool BytesContain(const char* bytes, uint32_t size, const char* part);

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_WIDE_TEXT_H_
