// MultiByteToWideChar, WideCharToMultiByte and the process's ANSI code page, with the
// behaviour of their Windows namesakes for the code pages the plug-in meets: UTF-8, and the
// legacy code pages 1252 and 936 that a test may choose as the ANSI code page.
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/posix/test_seams.h"
#include "platform/posix/utf_codec.h"
#include "platform/win_api.h"

namespace {

using edr_platform::DecodeUtf8;
using edr_platform::EncodeUtf8;
using edr_platform::IsHighSurrogate;
using edr_platform::IsLowSurrogate;
using edr_platform::kReplacementCharacter;

constexpr UINT kWesternCodePage = 1252;
constexpr UINT kChineseCodePage = 936;
// The default character of both legacy code pages.
constexpr char kLegacyDefaultChar = '?';

// UTF-8 unless a test chose another; read by every conversion on any thread.
std::atomic<UINT> g_ansi_code_page{CP_UTF8};

// CP_ACP and CP_THREAD_ACP both stand for the process's ANSI code page: there is no
// per-thread locale here. False for a code page this layer does not convert.
bool ResolveCodePage(UINT code_page, UINT* resolved) {
  if (code_page == CP_ACP || code_page == CP_THREAD_ACP) {
    *resolved = g_ansi_code_page.load();
    return true;
  }
  if (code_page == CP_UTF8 || code_page == kWesternCodePage || code_page == kChineseCodePage) {
    *resolved = code_page;
    return true;
  }
  return false;
}

// ---- Legacy code pages, through iconv ----

// One iconv descriptor, owned by one call: a descriptor keeps state and must not be shared
// between threads.
class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from) : descriptor_(iconv_open(to, from)) {}
  ~IconvDescriptor() {
    if (IsOpen()) iconv_close(descriptor_);
  }
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;

  bool IsOpen() const { return descriptor_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return descriptor_; }

 private:
  const iconv_t descriptor_;
};

// The iconv names of a legacy code page; systems differ in which they know.
struct CharsetNames {
  const char* first;
  const char* second;
};
CharsetNames CharsetNamesOf(UINT code_page) {
  if (code_page == kWesternCodePage) return {"CP1252", "WINDOWS-1252"};
  return {"CP936", "GBK"};
}

// Unicode is handled as UTF-16LE bytes, so that the order of bytes is the same on any host.
constexpr const char* kUnicodeCharset = "UTF-16LE";

// A converter between Unicode and a legacy code page, or null when the system lacks one.
std::unique_ptr<IconvDescriptor> OpenLegacyConverter(UINT code_page, bool to_legacy) {
  const CharsetNames names = CharsetNamesOf(code_page);
  for (const char* name : {names.first, names.second}) {
    auto descriptor = to_legacy ? std::make_unique<IconvDescriptor>(name, kUnicodeCharset)
                                : std::make_unique<IconvDescriptor>(kUnicodeCharset, name);
    if (descriptor->IsOpen()) return descriptor;
  }
  return nullptr;
}

// Windows gives the five bytes that 1252 leaves undefined the C1 control characters of the
// same value, both ways; iconv rejects them.
bool IsUndefinedIn1252(char32_t value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

void AppendUtf16Le(const char* bytes, size_t size, std::u16string* out) {
  for (size_t i = 0; i + 1 < size; i += 2) {
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
}

// Feeds `input` through `descriptor` in chunks. At each position that iconv cannot convert
// (an invalid or incomplete sequence) it asks `on_stop(offset)` how many input bytes to
// skip, 0 meaning fail. False on failure.
template <typename Output, typename OnStop>
bool RunIconv(iconv_t descriptor, const char* input, size_t size, Output output, OnStop on_stop) {
  char chunk[4096];
  size_t offset = 0;
  while (offset < size) {
    char* in = const_cast<char*>(input + offset);
    size_t in_left = size - offset;
    char* out = chunk;
    size_t out_left = sizeof(chunk);
    const size_t result = iconv(descriptor, &in, &in_left, &out, &out_left);
    const int error = errno;
    output(chunk, sizeof(chunk) - out_left);
    offset = size - in_left;
    if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
    if (error != EILSEQ && error != EINVAL) return false;
    const size_t skip = on_stop(offset);
    if (skip == 0) return false;
    offset += skip;
    iconv(descriptor, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  return true;
}

// Legacy bytes to UTF-16: a byte that starts no character of the code page becomes U+FFFD
// (with `strict`, fails with ERROR_NO_UNICODE_TRANSLATION).
bool DecodeLegacy(UINT code_page, const char* text, size_t length, bool strict, std::u16string* out,
                  DWORD* error) {
  const auto converter = OpenLegacyConverter(code_page, false);
  if (!converter) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  const auto output = [out](const char* bytes, size_t size) { AppendUtf16Le(bytes, size, out); };
  const auto on_stop = [&](size_t offset) -> size_t {
    const unsigned char byte = static_cast<unsigned char>(text[offset]);
    if (code_page == kWesternCodePage && IsUndefinedIn1252(byte)) {
      out->push_back(byte);
    } else if (strict) {
      return 0;
    } else {
      out->push_back(kReplacementCharacter);
    }
    return 1;
  };
  if (!RunIconv(converter->get(), text, length, output, on_stop)) {
    *error = ERROR_NO_UNICODE_TRANSLATION;
    return false;
  }
  return true;
}

// UTF-16 to legacy bytes: a character that the code page cannot represent (a surrogate
// pair counting as one) becomes `default_char`, and `*used_default` is set.
bool EncodeLegacy(UINT code_page, const char16_t* text, size_t length, char default_char,
                  bool* used_default, std::string* out, DWORD* error) {
  const auto converter = OpenLegacyConverter(code_page, true);
  if (!converter) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::string units;
  units.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    units.push_back(static_cast<char>(text[i] & 0xFF));
    units.push_back(static_cast<char>(text[i] >> 8));
  }
  const auto output = [out](const char* bytes, size_t size) { out->append(bytes, size); };
  const auto on_stop = [&](size_t offset) -> size_t {
    const size_t index = offset / 2;
    const char16_t unit = text[index];
    if (code_page == kWesternCodePage && IsUndefinedIn1252(unit)) {
      out->push_back(static_cast<char>(unit));
      return 2;
    }
    out->push_back(default_char);
    *used_default = true;
    const bool pair =
        IsHighSurrogate(unit) && index + 1 < length && IsLowSurrogate(text[index + 1]);
    return pair ? 4 : 2;
  };
  if (!RunIconv(converter->get(), units.data(), units.size(), output, on_stop)) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

// ---- The calls ----

// Hands a converted text out as Windows does: a size of 0 asks for the size needed; a buffer
// too small fails with ERROR_INSUFFICIENT_BUFFER and is left untouched.
template <typename Char>
int CopyOut(const std::basic_string<Char>& converted, Char* target, int target_size) {
  if (converted.size() > static_cast<size_t>(INT_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int size = static_cast<int>(converted.size());
  if (target_size == 0) return size;
  if (size > target_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The units as they are: a terminator is among them only when the source had one.
  std::copy(converted.begin(), converted.end(), target);
  return size;
}

size_t WideTextLength(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

bool LegacyConverterAvailable(UINT code_page) {
  try {
    return OpenLegacyConverter(code_page, true) != nullptr &&
           OpenLegacyConverter(code_page, false) != nullptr;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

extern "C" {

int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                               LPWSTR target, int target_size) {
  UINT resolved = 0;
  // Windows refuses an empty source (length 0) as an invalid parameter, not as empty text.
  if (source == nullptr || source_length == 0 || source_length < -1 || target_size < 0 ||
      (target == nullptr && target_size > 0) || (flags & ~MB_ERR_INVALID_CHARS) != 0 ||
      !ResolveCodePage(code_page, &resolved)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    // With -1 the terminator is converted and counted like any other character.
    const size_t length =
        source_length == -1 ? std::strlen(source) + 1 : static_cast<size_t>(source_length);
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::u16string converted;
    DWORD error = ERROR_NO_UNICODE_TRANSLATION;
    const bool converted_ok =
        resolved == CP_UTF8
            ? DecodeUtf8(reinterpret_cast<const unsigned char*>(source), length, strict, &converted)
            : DecodeLegacy(resolved, source, length, strict, &converted, &error);
    if (!converted_ok) {
      SetLastError(error);
      return 0;
    }
    return CopyOut(converted, target, target_size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                               LPSTR target, int target_size, LPCSTR default_char,
                               LPBOOL used_default_char) {
  UINT resolved = 0;
  if (source == nullptr || source_length == 0 || source_length < -1 || target_size < 0 ||
      (target == nullptr && target_size > 0) || flags != 0 ||
      !ResolveCodePage(code_page, &resolved)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // UTF-8 represents every character, so Windows refuses the default-character arguments.
  if (resolved == CP_UTF8 && (default_char != nullptr || used_default_char != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  try {
    const size_t length =
        source_length == -1 ? WideTextLength(source) + 1 : static_cast<size_t>(source_length);
    std::string converted;
    if (resolved == CP_UTF8) {
      EncodeUtf8(source, length, &converted);
    } else {
      bool used_default = false;
      DWORD error = ERROR_SUCCESS;
      const char replacement = default_char != nullptr ? default_char[0] : kLegacyDefaultChar;
      if (!EncodeLegacy(resolved, source, length, replacement, &used_default, &converted, &error)) {
        SetLastError(error);
        return 0;
      }
      if (used_default_char != nullptr) *used_default_char = used_default ? TRUE : FALSE;
    }
    return CopyOut(converted, target, target_size);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

UINT WINAPI GetACP(void) { return g_ansi_code_page.load(); }

}  // extern "C"

namespace edr_platform {

bool SetAnsiCodePage(UINT code_page) {
  if (code_page != CP_UTF8 && code_page != kWesternCodePage && code_page != kChineseCodePage) {
    return false;
  }
  // A legacy code page whose converter this system lacks would only fail later, call by call.
  if (code_page != CP_UTF8 && !LegacyConverterAvailable(code_page)) return false;
  g_ansi_code_page.store(code_page);
  return true;
}

}  // namespace edr_platform
