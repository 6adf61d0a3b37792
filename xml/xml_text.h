// XML text from outside (a delivered policy, the local policy file, a host's policy file)
// made safe for TinyXML before it is parsed. TinyXML parses elements recursively, one piece
// of the stack per level, and trusts its text to end where a zero byte stands; this is the
// one place that parses such text, for the plug-in and the agent parts alike.
#ifndef EDR_XML_XML_TEXT_H_
#define EDR_XML_XML_TEXT_H_

#include <tinyxml.h>

#include <cstddef>
#include <string>

// The deepest nesting of elements that any XML text may have. Deeper text is refused
// before TinyXML sees it.
constexpr size_t kMaxXmlNesting = 256;

// The most attributes that one element of any XML text may have: one for each name that the
// policy and the local policy file know (every field of every rule record, the two kind
// attributes, state and plcId), which no element repeats. An element with more is damage,
// and it is refused before TinyXML sees it: TinyXML looks each attribute up among those
// before it, in time that grows with the square of their number.
constexpr size_t kMaxXmlAttributes = 34;

enum class XmlTextParse {
  kParsed,   // TinyXML has parsed the text; document->Error() tells whether it was well-formed
  kTooDeep,  // refused: elements nest deeper than kMaxXmlNesting; the document is untouched
  kTooManyAttributes,  // refused: an element has more than kMaxXmlAttributes attributes;
                       // the document is untouched
};

// Parses `size` bytes of text with TinyXML, the parse starting in `encoding` as
// TiXmlDocument::Parse does. TinyXML reads up to the first zero byte, as ever.
//
// What TinyXML is handed: the text with every ill-formed UTF-8 sequence replaced by U+FFFD,
// as the UTF-8 decoding of every value replaces it anyway (TinyXML steps over the bytes after
// a multi-byte lead byte whatever they are, past a quote, a '<' or the end of the text), in a
// buffer of its own with zero bytes of padding after the text. The nesting is counted first
// on that text, as TinyXML reads it (see XmlNestsWithin), and so are the attributes of each
// start tag (each '=' outside a quoted value counts as one: never fewer than TinyXML reads).
//
// Throws std::bad_alloc when memory for the copy cannot be had.
XmlTextParse ParseXmlText(const char* text, size_t size, TiXmlEncoding encoding,
                          TiXmlDocument* document);
inline XmlTextParse ParseXmlText(const std::string& text, TiXmlEncoding encoding,
                                 TiXmlDocument* document) {
  return ParseXmlText(text.data(), text.size(), encoding, document);
}
// The same, the text taken over and worked on in place rather than copied.
XmlTextParse ParseXmlText(std::string&& text, TiXmlEncoding encoding, TiXmlDocument* document);

// The root element's name and attributes, as a parse of the whole text would give them, at
// the cost of the root's start tag alone: TinyXML is given the text only up to the end of that
// tag, so the document's root has no content. Only what TinyXML is given is parsed, and so
// only that is bounded: more than kMaxXmlAttributes attributes in the root's start tag refuse
// it; the elements after it are neither read nor counted (a caller that needs them parses the
// whole text, with ParseXmlText). Text without a root's start tag is parsed whole, within the
// bounds of ParseXmlText. Only the `size` bytes at `text` are read (they need no terminator),
// and well-formed text is not copied beyond the root's start tag.
XmlTextParse ParseXmlRootStartTag(const char* text, size_t size, TiXmlEncoding encoding,
                                  TiXmlDocument* document);
inline XmlTextParse ParseXmlRootStartTag(const std::string& text, TiXmlEncoding encoding,
                                         TiXmlDocument* document) {
  return ParseXmlRootStartTag(text.data(), text.size(), encoding, document);
}

// True when TinyXML, parsing `text` from `encoding` on, never has more than `max_depth`
// elements open at once. `text` must be well-formed UTF-8 (as ParseXmlText makes it); it is
// read up to its first zero byte. One pass, in time linear in the text's length.
//
// The count follows TinyXML's own reading of the markup, which for well-formed XML is the
// XML reading: an element is one level deeper than its parent (an empty one too), an
// end tag closes the open element, an empty-element tag leaves nothing open;
// comments, CDATA sections and quoted attribute values are passed over whole. Where the two
// readings part, TinyXML's is counted, since it is TinyXML that recurses: a processing
// instruction other than the declaration, a DOCTYPE and anything else after "<" that is not
// an element end at their first '>', and the declaration ends as TinyXML reads it. So valid
// XML is refused only when TinyXML itself would read it deeper (a processing instruction or
// a DOCTYPE with tags in it), and text that TinyXML would read in more than one way is
// counted as too deep.
bool XmlNestsWithin(const std::string& text, TiXmlEncoding encoding, size_t max_depth);

// The text as TinyXML's LoadFile hands a file's bytes to its parser: up to the first zero
// byte, each CR LF and each lone CR made one LF.
std::string NormalizeXmlLineBreaks(const std::string& bytes);
// The same, in place.
void NormalizeXmlLineBreaksInPlace(std::string* text);

#endif  // EDR_XML_XML_TEXT_H_
