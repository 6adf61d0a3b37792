// A one-pass reader of the plain XML that policies and local policy files hold, for callers
// that would otherwise build a whole TinyXML document beside the text only to walk it once.
//
// It reads a subset of XML exactly as TinyXML reads it (see xml_text.h for how TinyXML is
// handed a text): elements with quoted attributes, text between them, comments, one XML
// declaration before the root, a byte-order mark at the start, well-formed UTF-8 throughout.
// For anything else (CDATA, a DOCTYPE, processing instructions, character references, an '&'
// that starts none of the five named entities, ill-formed UTF-8, a zero byte, a duplicate
// attribute, more attributes on one element than kMaxXmlAttributes, nesting deeper than
// kMaxXmlNesting, malformed markup, more than one root) it gives up, and the caller parses the
// text with TinyXML as before (through ParseXmlText, which refuses what nests too deep or has
// too many attributes), so that every outcome, error messages included, stays TinyXML's own.
// Its time is in proportion to the text's length, whatever the text.
//
// The plug-in reads its local file with a scanner of its own instead, which never holds the
// file whole (plugin/localfile/local_policy_scanner.h says why there are two).
#ifndef EDR_XML_XML_SUBSET_READER_H_
#define EDR_XML_XML_SUBSET_READER_H_

#include <cstddef>
#include <string_view>
#include <vector>

// One attribute of a start tag: its name, and its value with the named entities replaced, as
// TinyXML gives it. Both are valid only during the call that receives them.
struct XmlSubsetAttribute {
  std::string_view name;
  std::string_view value;
};

class XmlSubsetHandler {
 public:
  // A start tag and its attributes in the order of the text. An empty-element tag is
  // followed at once by its EndElement.
  virtual void StartElement(std::string_view name,
                            const std::vector<XmlSubsetAttribute>& attributes) = 0;
  // A text node as TinyXML keeps it: white space condensed, never blank.
  virtual void Text(std::string_view text) = 0;
  virtual void EndElement() = 0;

 protected:
  ~XmlSubsetHandler() = default;
};

// Reads `size` bytes of UTF-8 text. True when the whole text lies within the subset: the
// handler has then been told every element of it, the root's first. False when it does not:
// the handler may have been told part of it, which the caller throws away. What the handler
// throws goes through.
bool ReadXmlSubset(const char* text, size_t size, XmlSubsetHandler* handler);

#endif  // EDR_XML_XML_SUBSET_READER_H_
