// One UTF-8 character read as Windows reads UTF-8, and one UTF-16 character written as Windows
// writes it to UTF-8, for the layer's conversions and for the plug-in's own conversions that
// must agree with them. Header only: on Windows, where the layer is kernel32, the plug-in
// still has it.
#ifndef EDR_PLATFORM_UTF8_SEQUENCE_H_
#define EDR_PLATFORM_UTF8_SEQUENCE_H_

#include <cstddef>

#include "platform/ascii_words.h"

namespace edr_platform {

constexpr char16_t kReplacementCharacter = 0xFFFD;

inline bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

struct Utf8Sequence {
  size_t size;          // the bytes read: the whole character, or the ill-formed part
  char32_t code_point;  // when complete; 0 otherwise
  bool complete;        // false: the bytes read are one maximal ill-formed subsequence
};

// What a byte says as the first of a character: how many bytes follow, the range allowed for
// the next one, and the bits of the code point it holds. No byte follows one that cannot
// start a character.
struct Utf8Lead {
  unsigned char trail_count;
  unsigned char low;
  unsigned char high;
  unsigned char bits;
};

struct Utf8LeadTable {
  Utf8Lead leads[256];
  constexpr Utf8LeadTable() : leads() {
    for (int c = 0; c < 256; ++c) leads[c] = Utf8Lead{0, 0x80, 0xBF, 0};
    for (int c = 0xC2; c <= 0xDF; ++c) leads[c] = Utf8Lead{1, 0x80, 0xBF, 0x1F};
    for (int c = 0xE0; c <= 0xEF; ++c) leads[c] = Utf8Lead{2, 0x80, 0xBF, 0x0F};
    for (int c = 0xF0; c <= 0xF4; ++c) leads[c] = Utf8Lead{3, 0x80, 0xBF, 0x07};
    // No overlong form, no encoded surrogate, nothing above U+10FFFF.
    leads[0xE0].low = 0xA0;
    leads[0xED].high = 0x9F;
    leads[0xF0].low = 0x90;
    leads[0xF4].high = 0x8F;
  }
};
inline constexpr Utf8LeadTable kUtf8Leads;

// Reads the character that starts at `text[0]`, a byte of 0x80 or above, within `left`
// bytes. A byte that cannot start a character, or the valid start of one that breaks off, is
// ill-formed; overlong forms, encoded surrogates and anything above U+10FFFF are ill-formed
// through the ranges allowed for the second byte.
inline Utf8Sequence ReadUtf8Sequence(const unsigned char* text, size_t left) {
  const Utf8Lead lead = kUtf8Leads.leads[text[0]];
  if (lead.trail_count == 0 || left < 2 || text[1] < lead.low || text[1] > lead.high) {
    return Utf8Sequence{1, 0, false};
  }
  char32_t code_point = (static_cast<char32_t>(text[0] & lead.bits) << 6) | (text[1] & 0x3Fu);
  // The third and fourth bytes, where the lead asks for them: any trail byte will do.
  if (lead.trail_count >= 2) {
    if (left < 3 || (text[2] & 0xC0) != 0x80) return Utf8Sequence{2, 0, false};
    code_point = (code_point << 6) | (text[2] & 0x3Fu);
    if (lead.trail_count == 3) {
      if (left < 4 || (text[3] & 0xC0) != 0x80) return Utf8Sequence{3, 0, false};
      code_point = (code_point << 6) | (text[3] & 0x3Fu);
    }
  }
  return Utf8Sequence{lead.trail_count + 1u, code_point, true};
}

// Reads the character that starts at `text[0]`, a byte of 0x80 or above, of text that is known
// to be well-formed (WellFormedUtf8Length has passed it): the lead byte alone says how many
// bytes follow, and none is checked again.
inline Utf8Sequence ReadWellFormedUtf8Sequence(const unsigned char* text) {
  const unsigned char lead = text[0];
  if (lead < 0xE0) return Utf8Sequence{2, ((lead & 0x1Fu) << 6) | (text[1] & 0x3Fu), true};
  if (lead < 0xF0) {
    return Utf8Sequence{3, ((lead & 0x0Fu) << 12) | ((text[1] & 0x3Fu) << 6) | (text[2] & 0x3Fu),
                        true};
  }
  return Utf8Sequence{4,
                      ((lead & 0x07u) << 18) | ((text[1] & 0x3Fu) << 12) |
                          ((text[2] & 0x3Fu) << 6) | (text[3] & 0x3Fu),
                      true};
}

// The UTF-16 code units that well-formed UTF-8 needs: one per character, two for one of four
// bytes.
inline size_t Utf16LengthOfWellFormedUtf8(const unsigned char* text, size_t size) {
  size_t length = 0;
  for (size_t i = 0; i < size; ++i) {
    if ((text[i] & 0xC0) != 0x80) ++length;  // a lead byte or ASCII
    if (text[i] >= 0xF0) ++length;           // a surrogate pair
  }
  return length;
}

// The length of the longest start of the `size` bytes at `text` that is well-formed UTF-8
// (no overlong form, no surrogate, nothing above U+10FFFF, no sequence cut short, as
// ReadUtf8Sequence reads it) and holds no zero byte. The text is well-formed up to its first
// zero byte when that is where the length ends, or when it is `size`. Nothing from `size` on
// is read.
inline size_t WellFormedUtf8Length(const unsigned char* text, size_t size) {
  size_t i = 0;
  for (;;) {
    while (i + kUnitsPerWord<char> <= size && IsNonZeroAsciiWord(LoadWord(text + i))) {
      i += kUnitsPerWord<char>;
    }
    if (i == size || text[i] == 0) return i;
    if (text[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = ReadUtf8Sequence(text + i, size - i);
    if (!sequence.complete) return i;
    i += sequence.size;
  }
}

// Writes a code point's UTF-16 form at `out`: one unit, or a surrogate pair above U+FFFF;
// gives its end.
template <typename Unit>
Unit* WriteUtf16(char32_t code_point, Unit* out) {
  if (code_point < 0x10000) {
    *out++ = static_cast<Unit>(code_point);
    return out;
  }
  code_point -= 0x10000;
  *out++ = static_cast<Unit>(0xD800 + (code_point >> 10));
  *out++ = static_cast<Unit>(0xDC00 + (code_point & 0x3FF));
  return out;
}

// Appends a code point's UTF-16 form.
template <typename WideText>
void AppendUtf16(char32_t code_point, WideText* out) {
  typename WideText::value_type units[2];
  if (WriteUtf16(code_point, units) == units + 1) {
    out->push_back(units[0]);
  } else {
    out->push_back(units[0]);
    out->push_back(units[1]);
  }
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
