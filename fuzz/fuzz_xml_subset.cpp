// The one-pass reader against TinyXML itself: whatever text the reader says it read whole,
// TinyXML reads without error into the same elements, attributes and text, in the same order.
// A text that breaks this would give a host parameter other contents than the document the
// reader stands in for. And the parameter built from such a text, which keeps its attributes
// as the text has them, hands each out through the interface as TinyXML's value made wide.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agent/param/fun_param.h"
#include "text/text_convert.h"
#include "xml/xml_subset_reader.h"
#include "xml/xml_text.h"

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

// Every attribute of `expected` read from `element` with a buffer that fits and with one a
// character short; then the same for the element children, in order.
void CheckParamElement(IParamElement* element, const TiXmlElement& expected) {
  for (const TiXmlAttribute* a = expected.FirstAttribute(); a != nullptr; a = a->Next()) {
    WideString name, value;
    Utf8ToWide(a->Name(), &name);
    Utf8ToWide(a->Value(), &value);
    std::vector<WCHAR> buffer(value.size() + 1, WCHAR('#'));
    uint32_t length = static_cast<uint32_t>(buffer.size());
    const BOOL found = element->GetAttribute(name.c_str(), buffer.data(), &length);
    if (value.empty() ? (found || length != 0)
                      : (!found || length != value.size() || WideString(buffer.data()) != value)) {
      std::abort();
    }
    length = static_cast<uint32_t>(value.size());
    if (element->GetAttribute(name.c_str(), buffer.data(), &length) || length != value.size()) {
      std::abort();
    }
  }
  IParamElement* child = element->FirstChild();
  for (const TiXmlNode* node = expected.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToElement() == nullptr && node->ToText() == nullptr) continue;
    if (child == nullptr) std::abort();
    if (const TiXmlElement* e = node->ToElement()) CheckParamElement(child, *e);
    child = child->NextSibling();
  }
  if (child != nullptr) std::abort();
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
    if (encoding != TIXML_ENCODING_UTF8) continue;
    FunParamPtr param(FunParam::FromXml(std::string(text, size), nullptr));
    if (!param) std::abort();
    IParamElement* element = param->GetFirstParamElement(1);
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
      if (element == nullptr) std::abort();
      CheckParamElement(element, *e);
      element = element->NextSibling();
    }
    if (element != nullptr) std::abort();
  }
  return 0;
}
