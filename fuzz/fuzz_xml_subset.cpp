// The one-pass reader against TinyXML itself: whatever text the reader says it read whole,
// TinyXML reads without error into the same elements, attributes and text, in the same order.
// A text that breaks this would give a host parameter other contents than the document the
// reader stands in for.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/xml_subset_reader.h"
#include "common/xml_text.h"

namespace {

// One line per event, in the order of the text: "<name", "@name=value", "#text", ">".
class EventRecorder final : public XmlSubsetHandler {
 public:
  void StartElement(std::string_view name,
                    const std::vector<XmlSubsetAttribute>& attributes) override {
    events.push_back("<" + std::string(name));
    for (const XmlSubsetAttribute& attribute : attributes) {
      events.push_back("@" + std::string(attribute.name) + "=" + std::string(attribute.value));
    }
  }
  void Text(std::string_view text) override { events.push_back("#" + std::string(text)); }
  void EndElement() override { events.push_back(">"); }

  std::vector<std::string> events;
};

void RecordElement(const TiXmlElement& element, std::vector<std::string>* events) {
  events->push_back(std::string("<") + element.Value());
  for (const TiXmlAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
    events->push_back(std::string("@") + a->Name() + "=" + a->Value());
  }
  for (const TiXmlNode* node = element.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (const TiXmlElement* child = node->ToElement()) {
      RecordElement(*child, events);
    } else if (const TiXmlText* text = node->ToText()) {
      events->push_back(std::string("#") + text->Value());
    }
  }
  events->push_back(">");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Its callers hand it the text up to the first zero byte, as TinyXML reads it.
  const char* text = reinterpret_cast<const char*>(data);
  size = std::find(text, text + size, '\0') - text;
  EventRecorder reader;
  if (!ReadXmlSubset(text, size, &reader)) return 0;

  // The host's parameter parses its text as UTF-8, its summary of a local file from the
  // encoding TinyXML finds: the reader stands in for both.
  for (const TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
    TiXmlDocument document;
    if (ParseXmlText(text, size, encoding, &document) != XmlTextParse::kParsed ||
        document.Error()) {
      std::abort();  // read whole by the reader, refused by TinyXML
    }
    std::vector<std::string> expected;
    for (const TiXmlNode* node = document.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
      if (const TiXmlElement* root = node->ToElement()) RecordElement(*root, &expected);
    }
    if (expected != reader.events) std::abort();
  }
  return 0;
}
