// UTF-16 to UTF-8 by the system's own conversion, one call for the whole text, as the plug-in
// once converted every value: the reference that its one-pass conversion is held to (under
// Wine, Wine's conversion; on POSIX, the platform layer's).
#ifndef EDR_TESTS_SUPPORT_SYSTEM_UTF8_H_
#define EDR_TESTS_SUPPORT_SYSTEM_UTF8_H_

#include <string>

#include "platform/win_api.h"
#include "text/wide_string.h"

namespace edr_test {

// Empty for the empty text, and when the system refuses the conversion.
inline std::string SystemUtf8(const WideString& wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &converted[0], size, nullptr, nullptr) !=
      size) {
    return std::string();
  }
  return converted;
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_SYSTEM_UTF8_H_
