#include "xml/xml_escape.h"

#include <cstdint>
#include <cstring>

#include "platform/utf8_sequence.h"

namespace {

// What a character below 0x80 is printed as: itself, a named entity, or "&#xHH;". A table,
// because the printer passes every character of the local file through here.
struct AsciiEscape {
  char text[kXmlEscapedBytesPerUnit];
  unsigned char size;
};

constexpr AsciiEscape EscapeOf(unsigned character) {
  AsciiEscape escape{};
  for (const XmlNamedEntity& entity : kXmlNamedEntities) {
    if (static_cast<unsigned char>(entity.character) == character) {
      for (size_t i = 0; i < entity.size; ++i) escape.text[i] = entity.text[i];
      escape.size = static_cast<unsigned char>(entity.size);
      return escape;
    }
  }
  if (character < 32) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    const char reference[] = {'&', '#', 'x', kHexDigits[character >> 4], kHexDigits[character & 15],
                              ';'};
    for (size_t i = 0; i < sizeof(reference); ++i) escape.text[i] = reference[i];
    escape.size = sizeof(reference);
    return escape;
  }
  escape.text[0] = static_cast<char>(character);
  escape.size = 1;
  return escape;
}

struct AsciiEscapes {
  AsciiEscape of[0x80];
};

constexpr AsciiEscapes MakeAsciiEscapes() {
  AsciiEscapes escapes{};
  for (unsigned character = 0; character < 0x80; ++character) {
    escapes.of[character] = EscapeOf(character);
  }
  return escapes;
}

constexpr AsciiEscapes kAsciiEscapes = MakeAsciiEscapes();

// Four code units at a time, one in each 16-bit lane: most of any value is plain ASCII, in
// long stretches, and so is tested and copied four units a step rather than one.
constexpr uint64_t kLanes = 0x0001000100010001u;
static_assert(sizeof(WCHAR) * 4 == sizeof(uint64_t), "four code units fill a word");

// True when every lane holds a character printed as the one byte of its value: from 32 to
// 127 and none of the five markup characters. Lane by lane, no lane carries into the next:
// once every lane is below 0x80, adding 0x60 sets a lane's bit 7 exactly when it is 32 or
// more, and adding 0x7F to a lane that is xored with a character sets it exactly when the
// lane is not that character. '&' and '\'' differ only in bit 0, '<' and '>' only in bit 1.
inline bool AllLanesPlain(uint64_t lanes) {
  constexpr uint64_t kBit7 = 0x80 * kLanes;
  constexpr uint64_t kLow7 = 0x7F * kLanes;
  if ((lanes & (0xFF80 * kLanes)) != 0) return false;
  uint64_t plain = lanes + 0x60 * kLanes;
  plain &= (lanes ^ ('"' * kLanes)) + kLow7;
  plain &= ((lanes | kLanes) ^ ('\'' * kLanes)) + kLow7;
  plain &= ((lanes | (2 * kLanes)) ^ ('>' * kLanes)) + kLow7;
  return (plain & kBit7) == kBit7;
}

bool NeedsEscape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x80 && kAsciiEscapes.of[byte].size != 1;
}

}  // namespace

void AppendXmlEscaped(const std::string& utf8, std::string* out) {
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p != end) {
    const char* run = p;
    while (run != end && !NeedsEscape(*run)) ++run;
    out->append(p, run);
    if (run == end) break;
    const AsciiEscape& escape = kAsciiEscapes.of[static_cast<unsigned char>(*run)];
    out->append(escape.text, escape.size);
    p = run + 1;
  }
}

char* WriteXmlEscapedUtf16(const WCHAR* text, size_t size, char* out, bool* holds_double_quote) {
  const WCHAR* const end = text + size;
  bool double_quote = false;
  while (text != end) {
    if (end - text >= 4) {
      // The test is the same for every lane, so the order of the lanes in the word does not
      // matter.
      uint64_t lanes = 0;
      std::memcpy(&lanes, text, sizeof(lanes));
      if (AllLanesPlain(lanes)) {
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(text[i]);
        text += 4;
        out += 4;
        continue;
      }
    }
    const unsigned unit = *text;
    if (unit < 0x80) {
      const AsciiEscape& escape = kAsciiEscapes.of[unit];
      if (escape.size == 1) {
        *out++ = escape.text[0];
      } else {
        // A whole entry, whatever its size: the room for this unit holds it.
        std::memcpy(out, escape.text, kXmlEscapedBytesPerUnit);
        out += escape.size;
        double_quote = double_quote || unit == '"';
      }
      ++text;
      continue;
    }
    const edr_platform::Utf16Sequence character =
        edr_platform::ReadUtf16Sequence(text, static_cast<size_t>(end - text));
    out = edr_platform::WriteUtf8(character.code_point, out);
    text += character.size;
  }
  if (holds_double_quote != nullptr) *holds_double_quote = double_quote;
  return out;
}
