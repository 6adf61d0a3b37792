// One UTF-8 character read as Windows reads UTF-8, and one UTF-16 character written as Windows
// writes it to UTF-8, for the layer's conversions and for the plug-in's own conversions that
// must agree with them. Header only: on Windows, where the layer is kernel32, the plug-in
// still has it.
#ifndef EDR_PLATFORM_UTF8_SEQUENCE_H_
#define EDR_PLATFORM_UTF8_SEQUENCE_H_

#include <cstddef>

namespace edr_platform {

constexpr char16_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Utf8Sequence {
  size_t size;          // the bytes read: the whole character, or the ill-formed part
  char32_t code_point;  // when complete
  bool complete;        // false: the bytes read are one maximal ill-formed subsequence
};

// Reads the character that starts at `text[0]`, a byte of 0x80 or above, within `left`
// bytes. A byte that cannot start a character, or the valid start of one that breaks off, is
// ill-formed; overlong forms, encoded surrogates and anything above U+10FFFF are ill-formed
// through the ranges allowed for the second byte.
inline Utf8Sequence ReadUtf8Sequence(const unsigned char* text, size_t left) {
  const unsigned char lead = text[0];
  size_t i = 1;
  int trail_count = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail_count = 1;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail_count = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail_count = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  bool complete = trail_count > 0;
  for (int k = 0; k < trail_count; ++k) {
    if (i >= left || text[i] < low || text[i] > high) {
      complete = false;
      break;
    }
    code_point = (code_point << 6) | (text[i++] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return Utf8Sequence{i, code_point, complete};
}

// Appends a code point's UTF-16 form: one unit, or a surrogate pair above U+FFFF.
template <typename WideText>
void AppendUtf16(char32_t code_point, WideText* out) {
  using Unit = typename WideText::value_type;
  if (code_point < 0x10000) {
    out->push_back(static_cast<Unit>(code_point));
    return;
  }
  code_point -= 0x10000;
  out->push_back(static_cast<Unit>(0xD800 + (code_point >> 10)));
  out->push_back(static_cast<Unit>(0xDC00 + (code_point & 0x3FF)));
}

struct Utf16Sequence {
  size_t size;          // the code units read: 2 for a surrogate pair, else 1
  char32_t code_point;  // U+FFFD for a surrogate without its partner
};

// Reads the character that starts at `text[0]` within `left` (at least 1) code units, as
// Windows converts UTF-16 to UTF-8 with flags 0: a surrogate pair is one code point, a
// surrogate without its partner becomes U+FFFD.
template <typename Unit>
Utf16Sequence ReadUtf16Sequence(const Unit* text, size_t left) {
  const char32_t unit = text[0];
  if (IsHighSurrogate(unit) && left > 1 && IsLowSurrogate(text[1])) {
    return Utf16Sequence{2, 0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00u)};
  }
  if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
    return Utf16Sequence{1, kReplacementCharacter};
  }
  return Utf16Sequence{1, unit};
}

// The most bytes of one code point's UTF-8 form.
constexpr size_t kMaxUtf8Bytes = 4;

// Writes a code point's UTF-8 form (1 to kMaxUtf8Bytes bytes) at `out`; gives its end.
inline char* WriteUtf8(char32_t code_point, char* out) {
  if (code_point < 0x80) {
    *out++ = static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (code_point >> 6));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (code_point >> 12));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (code_point >> 18));
    *out++ = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

}  // namespace edr_platform

#endif  // EDR_PLATFORM_UTF8_SEQUENCE_H_
