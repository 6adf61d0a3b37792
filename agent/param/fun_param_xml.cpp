// A parameter to and from XML text: the policy text a host delivers, and the text a host
// hands out for a parameter that was built in code.
#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>
#include <vector>

#include "agent/param/fun_param.h"
#include "agent/param/well_formed_utf8.h"
#include "text/text_convert.h"
#include "xml/xml_subset_reader.h"
#include "xml/xml_text.h"

namespace {

WideString Wide(const char* utf8) {
  WideString wide;
  Utf8ToWide(utf8, &wide);
  return wide;
}

void SetError(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
}

// Child elements become children and text nodes text-node children, in document order;
// comments and other nodes carry nothing a reader of the parameter asks for. Each child of
// the source is freed once it is copied, so that a large policy is never held whole twice,
// as a document and as a parameter.
void MoveElement(TiXmlElement* source, ParamElement* target) {
  for (const TiXmlAttribute* attribute = source->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    target->SetAttributeValue(Wide(attribute->Name()), Wide(attribute->Value()));
  }
  while (TiXmlNode* const node = source->FirstChild()) {
    if (TiXmlElement* const element = node->ToElement()) {
      MoveElement(element, target->AppendChild(Wide(element->Value())));
    } else if (const TiXmlText* const text = node->ToText()) {
      target->AppendTextNode(Wide(text->Value()));
    }
    source->RemoveChild(node);
  }
}

// Builds the parameter straight from its own text, as FromXml does from a TinyXML document:
// the root's attributes become the named parameters, the elements below it the elements, whose
// attributes stay in the text until they are asked for.
class ParamBuilder final : public XmlSubsetHandler {
 public:
  explicit ParamBuilder(FunParam* param) : param_(param) {}

  void StartElement(std::string_view name,
                    const std::vector<XmlSubsetAttribute>& attributes) override {
    using edr_param::WideFromWellFormedUtf8;
    ++depth_;
    if (depth_ == 1) {
      for (const XmlSubsetAttribute& attribute : attributes) {
        param_->SetParamValue(WideFromWellFormedUtf8(attribute.name),
                              WideFromWellFormedUtf8(attribute.value));
      }
      return;
    }
    const WideString wide_name = WideFromWellFormedUtf8(name);
    ParamElement* const element =
        open_.empty() ? param_->AppendElement(wide_name) : open_.back()->AppendChild(wide_name);
    read_.clear();
    for (const XmlSubsetAttribute& attribute : attributes) {
      read_.emplace_back(attribute.name, attribute.value);
    }
    element->SetTextAttributes(read_);
    open_.push_back(element);
  }

  // The root's own text is no element of the parameter.
  void Text(std::string_view text) override {
    if (!open_.empty()) open_.back()->AppendTextNodeFromText(text);
  }

  void EndElement() override {
    if (depth_-- > 1) open_.pop_back();
  }

 private:
  FunParam* const param_;
  size_t depth_ = 0;
  std::vector<ParamElement*> open_;
  std::vector<std::pair<std::string_view, std::string_view>> read_;
};

// An element without a name cannot be written under one, so it gets this one.
constexpr char kUnnamedElement[] = "element";
constexpr char kRootElement[] = "param";

void WriteElement(const ParamElement& source, TiXmlNode* parent) {
  if (source.IsTextNode()) {
    parent->LinkEndChild(new TiXmlText(WideToUtf8(source.Text())));
    return;
  }
  const std::string name = WideToUtf8(source.Name());
  TiXmlNode* const element =
      parent->LinkEndChild(new TiXmlElement(name.empty() ? kUnnamedElement : name));
  TiXmlElement* const written = element->ToElement();
  for (const auto& attribute : source.Attributes()) {
    if (!attribute.first.empty()) {
      written->SetAttribute(WideToUtf8(attribute.first), WideToUtf8(attribute.second));
    }
  }
  for (const ParamElement* child = source.FirstChild(); child != nullptr;
       child = child->NextSibling()) {
    WriteElement(*child, written);
  }
}

}  // namespace

FunParam* FunParam::FromXml(std::string utf8_xml, std::string* error) {
  try {
    // A C reader of the text stops at its first zero byte; so does the parameter.
    utf8_xml.resize(std::strlen(utf8_xml.c_str()));
    {
      // The text goes into the parameter first: the elements point into it where it stands.
      FunParamPtr param(new FunParam());
      param->original_xml_ = std::move(utf8_xml);
      const std::string& text = param->original_xml_;
      ParamBuilder builder(param.get());
      if (ReadXmlSubset(text.data(), text.size(), &builder)) {
        param->has_original_xml_ = true;
        return param.release();
      }
      // Outside the subset: TinyXML reads the text, and tells what is wrong with it.
      utf8_xml = std::move(param->original_xml_);
    }
    TiXmlDocument document;
    const XmlTextParse parsed = ParseXmlText(utf8_xml, TIXML_ENCODING_UTF8, &document);
    if (parsed == XmlTextParse::kTooDeep) {
      SetError(error, "its elements nest deeper than " + std::to_string(kMaxXmlNesting) +
                          " levels, which is refused");
      return nullptr;
    }
    if (parsed == XmlTextParse::kTooManyAttributes) {
      SetError(error, "an element has more than " + std::to_string(kMaxXmlAttributes) +
                          " attributes, which is refused");
      return nullptr;
    }
    if (document.Error()) {
      SetError(error, std::string("malformed XML at line ") + std::to_string(document.ErrorRow()) +
                          ", column " + std::to_string(document.ErrorCol()) + ": " +
                          document.ErrorDesc());
      return nullptr;
    }
    TiXmlElement* const root = document.RootElement();
    if (root == nullptr) {
      SetError(error, "the XML text has no root element");
      return nullptr;
    }
    FunParamPtr param(new FunParam());
    for (const TiXmlAttribute* attribute = root->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
      param->SetParamValue(Wide(attribute->Name()), Wide(attribute->Value()));
    }
    while (TiXmlNode* const node = root->FirstChild()) {
      if (TiXmlElement* const element = node->ToElement()) {
        MoveElement(element, param->AppendElement(Wide(element->Value())));
      }
      root->RemoveChild(node);
    }
    param->original_xml_ = std::move(utf8_xml);
    param->has_original_xml_ = true;
    return param.release();
  } catch (const std::exception& failure) {
    SetError(error, std::string("cannot build the parameter: ") + failure.what());
    return nullptr;
  }
}

std::string FunParam::SerializeXml() const {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
  TiXmlElement* const root = document.LinkEndChild(new TiXmlElement(kRootElement))->ToElement();
  for (const NamedParam& param : params_) {
    if (!param.first.empty()) root->SetAttribute(WideToUtf8(param.first), WideToUtf8(param.second));
  }
  for (const ParamElement* element = FirstElement(); element != nullptr;
       element = element->NextSibling()) {
    WriteElement(*element, root);
  }
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}
