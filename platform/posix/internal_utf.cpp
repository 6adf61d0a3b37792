/*
 * Encoding refuses a lone surrogate before it writes any output, whereas decoding reports no
 * failure; NativePath adds the null check that Utf16ToUtf8 leaves to its caller.
 */
#include "platform/posix/internal_utf.h"

#include "platform/posix/utf_codec.h"

namespace edr_platform {

bool Utf16ToUtf8(const WCHAR* text, std::string* utf8) {
  utf8->clear();
  const size_t length = std::char_traits<char16_t>::length(text);
  if (HasUnpairedSurrogate(text, length)) return false;
  EncodeUtf8(text, length, utf8);
  return true;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string wide;
  // Enough for well-formed input: a four-byte sequence gives two units, a shorter one gives one.
  wide.reserve(utf8.size());
  DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), false, &wide);
  return wide;
}

bool NativePath(const WCHAR* path, std::string* native) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!Utf16ToUtf8(path, native)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

}  // namespace edr_platform
