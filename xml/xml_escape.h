// XML text escaped as TinyXML escapes it when it prints a document: what the local policy
// file's printer writes, and what anyone who writes XML that the plug-in reads may use; and
// the five named entities, for the readers that replace them.
#ifndef EDR_XML_XML_ESCAPE_H_
#define EDR_XML_XML_ESCAPE_H_

#include <cstddef>
#include <string>

#include "platform/ascii_words.h"
#include "platform/win_api.h"

// XML's five named entities, the only ones TinyXML knows, and the characters they stand for.
struct XmlNamedEntity {
  const char* text;
  size_t size;
  char character;
};
inline constexpr XmlNamedEntity kXmlNamedEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// Appends the UTF-8 bytes of `utf8` to `out` as TinyXML's EncodeString escapes them: the five
// markup characters as named entities, the other characters below 32 as "&#xHH;", every
// other byte as it is.
void AppendXmlEscaped(const std::string& utf8, std::string* out);

// The most bytes that WriteXmlEscapedUtf16 writes for one code unit: "&quot;", "&#x0A;".
constexpr size_t kXmlEscapedBytesPerUnit = 6;

// Writes the `size` UTF-16 code units at `text` to `out` in one pass, converted to UTF-8 as
// the platform converts them (a surrogate without its partner becomes U+FFFD) and escaped as
// AppendXmlEscaped escapes that UTF-8: the same bytes as WideToUtf8 and AppendXmlEscaped
// together, without the copy between them. `out` has room for kXmlEscapedBytesPerUnit * size
// bytes; gives the end of what was written. *holds_double_quote tells whether the text held
// a '"' (an attribute then takes single quotes).
char* WriteXmlEscapedUtf16(const WCHAR* text, size_t size, char* out, bool* holds_double_quote);

// The characters from 32 to 127 but the five markup ones: each printed as its one byte.
using XmlPlainUnits = edr_platform::AsciiRunClass<0x20, '"', '&', '\'', '<', '>'>;

// WriteXmlEscapedUtf16 inline: most values are plain from end to end, and their copy then
// costs no call; a value with anything else goes on to the call from where its plain start
// ends.
inline char* WriteXmlEscapedUtf16Inline(const WCHAR* text, size_t size, char* out,
                                        bool* holds_double_quote) {
  const size_t plain = edr_platform::CopyAsciiRun<XmlPlainUnits>(text, size, out);
  if (plain == size) {
    if (holds_double_quote != nullptr) *holds_double_quote = false;
    return out + size;
  }
  return WriteXmlEscapedUtf16(text + plain, size - plain, out + plain, holds_double_quote);
}

#endif  // EDR_XML_XML_ESCAPE_H_
