// The nesting count against TinyXML itself: with a small bound, whatever text the count lets
// through, TinyXML never builds a tree deeper than the bound (every element it parses, even
// one it gives up in, is linked into the tree). A text that breaks this would let a deep one
// through the real bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/policy_doubles.h"
#include "text/text_convert.h"
#include "xml/xml_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the bound and the encoding the parse starts in.
  const size_t bound = 1 + data[0] % 6;
  const TiXmlEncoding encoding = (data[0] & 0x80) ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_UNKNOWN;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text = bytes.empty() ? bytes : WideToUtf8(BytesToWide(bytes, CP_UTF8));
  text.resize(std::char_traits<char>::length(text.c_str()));

  TiXmlDocument document;
  if (ParseXmlText(bytes, encoding, &document) == XmlTextParse::kTooDeep) return 0;
  if (XmlNestsWithin(text, encoding, bound) && edr_test::XmlTreeDepth(document) > bound)
    std::abort();
  return 0;
}
