#include "xml/xml_escape.h"

#include <cstdint>
#include <cstring>

#include "platform/ascii_words.h"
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

// The plain runs go over whole (CopyAsciiRun); each unit that stops one is written here, and
// so are those that follow it, up to the next plain one.
char* WriteXmlEscapedUtf16(const WCHAR* text, size_t size, char* out, bool* holds_double_quote) {
  const WCHAR* const end = text + size;
  bool double_quote = false;
  while (text != end) {
    const size_t copied =
        edr_platform::CopyAsciiRun<XmlPlainUnits>(text, static_cast<size_t>(end - text), out);
    text += copied;
    out += copied;
    while (text != end && !XmlPlainUnits::Holds(*text)) {
      const unsigned unit = *text;
      if (unit < 0x80) {
        // A whole entry, whatever its size: the room for this unit holds it.
        const AsciiEscape& escape = kAsciiEscapes.of[unit];
        std::memcpy(out, escape.text, kXmlEscapedBytesPerUnit);
        out += escape.size;
        double_quote = double_quote || unit == '"';
        ++text;
        continue;
      }
      const edr_platform::Utf16Sequence character =
          edr_platform::ReadUtf16Sequence(text, static_cast<size_t>(end - text));
      out = edr_platform::WriteUtf8(character.code_point, out);
      text += character.size;
    }
  }
  if (holds_double_quote != nullptr) *holds_double_quote = double_quote;
  return out;
}
