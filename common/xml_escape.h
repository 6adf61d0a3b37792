// XML text escaped as TinyXML escapes it when it prints a document: what the local policy
// file's printer writes, and what anyone who writes XML that the plug-in reads may use; and
// the five named entities, for the readers that replace them.
#ifndef EDR_COMMON_XML_ESCAPE_H_
#define EDR_COMMON_XML_ESCAPE_H_

#include <cstddef>
#include <string>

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

#endif  // EDR_COMMON_XML_ESCAPE_H_
