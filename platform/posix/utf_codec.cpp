#include "platform/posix/utf_codec.h"

namespace edr_platform {
namespace {

void AppendUtf16(char32_t code_point, std::u16string* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
    return;
  }
  code_point -= 0x10000;
  out->push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
  out->push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
}

void AppendUtf8(char32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// Appends the run of ASCII characters that starts at `i` in one step (most of any policy's
// text is ASCII) and gives where the run ends.
template <typename Unit, typename Out>
size_t AppendAsciiRun(const Unit* text, size_t i, size_t length, Out* out) {
  const size_t start = i;
  while (i < length && text[i] < 0x80) ++i;
  out->append(text + start, text + i);
  return i;
}

}  // namespace

// Decodes as Windows does: each maximal ill-formed subsequence (a byte that cannot start a
// character, or the valid start of one that breaks off) becomes one U+FFFD. With `strict`
// the first one fails the conversion instead. Overlong forms and encoded surrogates are
// ill-formed through the ranges allowed for the second byte.
bool DecodeUtf8(const unsigned char* text, size_t length, bool strict, std::u16string* out) {
  out->reserve(out->size() + length);
  size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      i = AppendAsciiRun(text, i, length, out);
      continue;
    }
    const unsigned char lead = text[i++];
    int trail_count = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t code_point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail_count = 1;
      code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail_count = 2;
      code_point = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail_count = 3;
      code_point = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    bool complete = trail_count > 0;
    for (int k = 0; k < trail_count; ++k) {
      if (i >= length || text[i] < low || text[i] > high) {
        complete = false;
        break;
      }
      code_point = (code_point << 6) | (text[i++] & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    if (!complete) {
      if (strict) return false;
      out->push_back(kReplacementCharacter);
      continue;
    }
    AppendUtf16(code_point, out);
  }
  return true;
}

// A surrogate pair becomes one 4-byte character; an unpaired surrogate becomes U+FFFD
// (EF BF BD), as Windows does with flags 0.
void EncodeUtf8(const char16_t* text, size_t length, std::string* out) {
  out->reserve(out->size() + length);
  size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      i = AppendAsciiRun(text, i, length, out);
      continue;
    }
    char32_t code_point = text[i];
    if (IsHighSurrogate(code_point) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(code_point) || IsLowSurrogate(code_point)) {
      code_point = kReplacementCharacter;
    }
    AppendUtf8(code_point, out);
    ++i;
  }
}

bool HasUnpairedSurrogate(const char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace edr_platform
