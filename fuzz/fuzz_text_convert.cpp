// The text helpers on arbitrary UTF-8 and UTF-16: the bytes as UTF-8, and as UTF-16 code
// units. Well-formed text goes round unchanged, the one-pass UTF-8 is the system's, a copy
// into a field never passes the field, the ANSI code page (UTF-8 here, as by default) loses
// nothing of well-formed text, and the XML escaping, of UTF-8 and in one pass from UTF-16,
// gives the bytes of the escaping as it was first written over the platform's conversion.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/system_utf8.h"
#include "tests/support/xml_escape_reference.h"
#include "text/text_convert.h"
#include "xml/xml_escape.h"

namespace {

bool HasUnpairedSurrogate(const WideString& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const WCHAR c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        ++i;
        continue;
      }
      return true;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return true;
  }
  return false;
}

// A field of exactly `width` characters on the heap, so that the sanitizer sees any write
// past it.
void CopyIntoField(const WideString& value, size_t width) {
  std::vector<WCHAR> field(width, WIDE('x'));
  const size_t length = CopyWideToField(value, field.data(), width);
  if (length != value.size()) std::abort();
  if (width == 0) return;
  const size_t kept = std::char_traits<WCHAR>::length(field.data());
  if (kept >= width || kept > value.size()) std::abort();
  if (value.compare(0, kept, field.data(), kept) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // As UTF-8.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const WideString wide = BytesToWide(bytes, CP_UTF8);
  if (!bytes.empty() && wide.empty()) std::abort();
  const std::string utf8 = WideToUtf8(wide);
  if (BytesToWide(utf8, CP_UTF8) != wide) std::abort();  // decoded text is well-formed
  WideString terminated;
  const int length = Utf8ToWide(bytes.c_str(), &terminated);
  if (static_cast<size_t>(length) != terminated.size()) std::abort();
  if (wide.compare(0, terminated.size(), terminated) != 0) std::abort();
  if (AnsiToUtf8(bytes) != utf8) std::abort();
  std::vector<WCHAR> field(9, 0);
  CopyUtf8ToField(bytes.c_str(), field.data(), field.size());
  std::string escaped;
  AppendXmlEscaped(bytes, &escaped);
  if (escaped != edr_test::ReferenceXmlEscaped(bytes)) std::abort();

  // As UTF-16 code units.
  WideString units(size / 2, 0);
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<WCHAR>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::string encoded = WideToUtf8(units);
  if (!units.empty() && encoded.empty()) std::abort();
  // The one-pass conversion gives the system's bytes, quotes doubled or not, within its room.
  if (encoded != edr_test::SystemUtf8(units)) std::abort();
  std::string quoted;
  for (const char c : encoded) quoted.append(c == '\'' ? 2 : 1, c);
  std::vector<char> quoted_room(kUtf8MostBytesPerUnit * units.size());
  char* const end = EncodeUtf8QuotesDoubled(units.data(), units.size(), quoted_room.data());
  if (end > quoted_room.data() + quoted_room.size() ||
      quoted != std::string(quoted_room.data(), end)) {
    std::abort();
  }
  if (!HasUnpairedSurrogate(units) && BytesToWide(encoded, CP_UTF8) != units) std::abort();
  // Into exactly the room it may take, on the heap, so that a write past it is seen.
  std::vector<char> room(kXmlEscapedBytesPerUnit * units.size());
  bool holds_double_quote = false;
  char* const escaped_end =
      WriteXmlEscapedUtf16(units.data(), units.size(), room.data(), &holds_double_quote);
  if (std::string(room.data(), escaped_end) != edr_test::ReferenceXmlEscaped(encoded)) {
    std::abort();
  }
  if (holds_double_quote != (units.find(WIDE('"')) != WideString::npos)) std::abort();
  std::string ansi;
  WideToAnsi(units.c_str(), &ansi);
  for (const size_t width : {size_t{0}, size_t{1}, size_t{2}, size_t{9}, size_t{36}}) {
    CopyIntoField(units, width);
  }
  return 0;
}
