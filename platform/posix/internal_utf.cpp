#include "platform/posix/internal_utf.h"

#include <cstdint>

namespace edr_platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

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

void AppendUtf16(char32_t code_point, std::u16string* out) {
  if (code_point < 0x10000) {
    out->push_back(static_cast<char16_t>(code_point));
  } else {
    const char32_t offset = code_point - 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
  }
}

// Decodes one sequence at `text[*position]`, advancing past it; a malformed sequence gives
// U+FFFD and advances past its longest valid beginning (at least one byte).
char32_t DecodeUtf8(const std::string& text, size_t* position) {
  const auto byte_at = [&text](size_t index) { return static_cast<uint8_t>(text[index]); };
  const uint8_t lead = byte_at(*position);
  ++*position;
  if (lead < 0x80) return lead;

  size_t continuation_count;
  char32_t code_point;
  uint8_t second_min = 0x80;
  uint8_t second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation_count = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation_count = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) second_min = 0xA0;  // overlong
    if (lead == 0xED) second_max = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation_count = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) second_min = 0x90;  // overlong
    if (lead == 0xF4) second_max = 0x8F;  // beyond U+10FFFF
  } else {
    return kReplacement;
  }
  for (size_t i = 0; i < continuation_count; ++i) {
    if (*position >= text.size()) return kReplacement;
    const uint8_t next = byte_at(*position);
    const uint8_t low = i == 0 ? second_min : 0x80;
    const uint8_t high = i == 0 ? second_max : 0xBF;
    if (next < low || next > high) return kReplacement;
    code_point = (code_point << 6) | (next & 0x3F);
    ++*position;
  }
  return code_point;
}

}  // namespace

bool Utf16ToUtf8(const WCHAR* text, std::string* utf8) {
  utf8->clear();
  for (const WCHAR* unit = text; *unit != 0; ++unit) {
    char32_t code_point = *unit;
    if (IsHighSurrogate(code_point)) {
      if (!IsLowSurrogate(unit[1])) return false;
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (unit[1] - 0xDC00);
      ++unit;
    } else if (IsLowSurrogate(code_point)) {
      return false;
    }
    AppendUtf8(code_point, utf8);
  }
  return true;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
  std::u16string wide;
  wide.reserve(utf8.size());
  size_t position = 0;
  while (position < utf8.size()) AppendUtf16(DecodeUtf8(utf8, &position), &wide);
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
