// A parameter built from XML text holds what a TinyXML document of the same text holds, for
// text that the parameter reads itself and for text that it leaves to TinyXML.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/param/fun_param.h"
#include "text/text_convert.h"
#include "xml/xml_subset_reader.h"
#include "xml/xml_text.h"

namespace {

WideString Wide(const char* utf8) {
  WideString wide;
  Utf8ToWide(utf8, &wide);
  return wide;
}

// The parameter's element against the document's: name, attributes in order, then the
// element and text children in order (comments and other nodes carry nothing).
void ExpectSameElement(const ParamElement& element, const TiXmlElement& expected,
                       const std::string& where) {
  EXPECT_EQ(element.Name(), Wide(expected.Value())) << where;
  std::vector<ParamElement::AttributePair> attributes;
  for (const TiXmlAttribute* a = expected.FirstAttribute(); a != nullptr; a = a->Next()) {
    attributes.emplace_back(Wide(a->Name()), Wide(a->Value()));
  }
  EXPECT_EQ(element.Attributes(), attributes) << where;
  const ParamElement* child = element.FirstChild();
  for (const TiXmlNode* node = expected.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToElement() == nullptr && node->ToText() == nullptr) continue;
    ASSERT_NE(child, nullptr) << where << ": a child is missing";
    if (node->ToText() != nullptr) {
      EXPECT_TRUE(child->IsTextNode()) << where;
      EXPECT_EQ(child->Text(), Wide(node->Value())) << where;
    } else {
      EXPECT_FALSE(child->IsTextNode()) << where;
      ExpectSameElement(*child, *node->ToElement(), where + "/" + node->Value());
    }
    child = child->NextSibling();
  }
  EXPECT_EQ(child, nullptr) << where << ": a child too many";
}

// Counts what the subset reader reports, to tell that it read a text at all.
class CountingHandler final : public XmlSubsetHandler {
 public:
  void StartElement(std::string_view, const std::vector<XmlSubsetAttribute>&) override { ++starts; }
  void Text(std::string_view) override {}
  void EndElement() override { ++ends; }
  int starts = 0;
  int ends = 0;
};

struct TextCase {
  const char* what;
  std::string xml;
  bool read_by_subset;  // else left to TinyXML
};

const TextCase kCases[] = {
    {"plain rules",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<policy plcId=\"p1\" v='2'>"
     "<list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\" Md5=\"\"/>"
     "<item Name = 'b.exe' Sign=\"x\"   /></list>\n</policy>\n",
     true},
    {"byte-order mark and comments",
     "\xEF\xBB\xBF<!-- a -->\n<policy plcId=\"p\"><!-- b --><l>"
     "<i n=\"1\"/><!-- c - d --></l></policy><!-- e -->",
     true},
    {"named entities",
     "<policy plcId=\"a&amp;b\"><l v=\"&lt;&gt;&quot;&apos;\" w='\"'>"
     "x &amp; y</l></policy>",
     true},
    {"text condensed",
     "<policy><l>\n  two   words \t\r\n and\nmore  <i/>  after </l>"
     "<m>   </m></policy>",
     true},
    {"values kept whole", "<policy><l v=\"  a\tb\nc\r\n <i> \" w=\"\"/></policy>", true},
    {"multi-byte text",
     "<policy plcId=\"\xE4\xB8\xAD\"><l v=\"\xC3\xA9\xF0\x9F\x98\x80\">"
     "\xE6\x96\x87 \xE5\xAD\x97</l></policy>",
     true},
    {"nested and mixed",
     "<policy>root text<a><b><c x=\"1\">t1<d/>t2</c></b></a>"
     "<e></e ></policy>",
     true},
    {"names of every kind", "<p><a_b-c.d:e x_1-2.3:4=\"v\"/><_u/></p>", true},
    // Left to TinyXML: each of these lies outside what the parameter reads itself.
    {"character references", "<policy><l v=\"&#x4E2D;&#65;\">&#66;</l></policy>", false},
    {"an unknown entity", "<policy><l v=\"a&b;c\">d&e</l></policy>", false},
    {"CDATA", "<policy><l><![CDATA[ raw <text> ]]></l></policy>", false},
    {"attributes run together", "<policy><l a=\"1\"b=\"2\"/></policy>", false},
    {"an unquoted value", "<policy><l a=1 /></policy>", false},
    {"a DOCTYPE", "<!DOCTYPE policy><policy><l/></policy>", false},
    {"a processing instruction", "<policy><?pi x?><l/></policy>", false},
    {"a vertical tab", "<policy><l>a\vb</l></policy>", false},
    {"ill-formed UTF-8", "<policy><l v=\"\xE4\xB8\">\xC3</l></policy>", false},
    {"a second root", "<policy><l/></policy><other/>", false},
    {"text after the root", "<policy><l/></policy> trailing", false},
    {"an upper-case declaration", "<?XML version=\"1.0\"?><policy><l/></policy>", false},
    {"a byte-order mark in the text", "<policy><l>\xEF\xBB\xBFx</l></policy>", false},
    {"a name beyond ASCII", "<policy><\xC3\xA9l v=\"1\"/></policy>", false},
};

TEST(FunParamTextReading, HoldsWhatATinyXmlDocumentOfTheTextHolds) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.what);
    CountingHandler counted;
    EXPECT_EQ(ReadXmlSubset(c.xml.data(), c.xml.size(), &counted), c.read_by_subset);
    if (c.read_by_subset) {
      EXPECT_GT(counted.starts, 0);
      EXPECT_EQ(counted.starts, counted.ends);
    }
    std::string error;
    FunParamPtr param(FunParam::FromXml(c.xml, &error));
    TiXmlDocument document;
    ASSERT_EQ(ParseXmlText(c.xml, TIXML_ENCODING_UTF8, &document), XmlTextParse::kParsed);
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    ASSERT_NE(param, nullptr) << error;
    const TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    std::vector<FunParam::NamedParam> params;
    for (const TiXmlAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next()) {
      params.emplace_back(Wide(a->Name()), Wide(a->Value()));
    }
    EXPECT_EQ(param->Params(), params);
    const ParamElement* element = param->FirstElement();
    for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
      ASSERT_NE(element, nullptr) << "an element is missing";
      ExpectSameElement(*element, *e, e->Value());
      element = element->NextSibling();
    }
    EXPECT_EQ(element, nullptr) << "an element too many";
    EXPECT_EQ(param->ToXml(), c.xml);
  }
}

// Values are taken several bytes at a time up to their quote: an entity, a character beyond
// ASCII or a byte that leaves the text to TinyXML, at every offset across those steps, gives
// the value a TinyXML document holds.
TEST(FunParamTextReading, ValuesWithAnyByteAtAnyOffsetHoldWhatTinyXmlHolds) {
  const char* const inserts[] = {"&amp;", "&quot;", "\xC3\xA9", "\xF0\x9F\x98\x80",
                                 "&#65;", "'",      "\x7F",     "&unknown;"};
  for (const char* insert : inserts) {
    for (size_t offset = 0; offset < 20; ++offset) {
      const std::string value =
          std::string(offset, 'a').append(insert).append(std::string(19 - offset, 'b'));
      const std::string xml = std::string("<policy plcId=\"p\"><l v=\"")
                                  .append(value)
                                  .append("\" w='")
                                  .append(value)
                                  .append(std::string(insert) == "'" ? "" : "'")
                                  .append("/></policy>");
      SCOPED_TRACE(xml);
      TiXmlDocument document;
      ASSERT_EQ(ParseXmlText(xml, TIXML_ENCODING_UTF8, &document), XmlTextParse::kParsed);
      std::string error;
      FunParamPtr param(FunParam::FromXml(xml, &error));
      ASSERT_EQ(param == nullptr, document.Error()) << error;
      if (param == nullptr) continue;
      ASSERT_NE(param->FirstElement(), nullptr);
      ExpectSameElement(*param->FirstElement(), *document.RootElement()->FirstChildElement(), "l");
    }
  }
}

// What GetAttribute gives for `name` with a buffer of `size` characters.
struct Read {
  BOOL found;
  uint32_t length;
  WideString text;
  bool operator==(const Read& other) const {
    return found == other.found && length == other.length && text == other.text;
  }
};

Read ReadThroughInterface(IParamElement* element, const WideString& name, uint32_t size) {
  std::vector<WCHAR> buffer(size + 1, WIDE('#'));
  buffer[size] = 0;
  uint32_t length = size;
  const BOOL found = element->GetAttribute(name.c_str(), buffer.data(), &length);
  return {found, length, WideString(buffer.data())};
}

// Every element of `read` (attributes as the text holds them) against the same element of
// `changed` (attributes made wide by one added in code): every attribute of the document gives
// the same through the interface, for a buffer that fits, one that is a character short and
// none, and the changed element keeps the others in their order with the added one last.
void ExpectSameReads(ParamElement* read, ParamElement* changed, const TiXmlElement& expected,
                     const std::string& where) {
  std::vector<ParamElement::AttributePair> attributes;
  for (const TiXmlAttribute* a = expected.FirstAttribute(); a != nullptr; a = a->Next()) {
    const WideString name = Wide(a->Name());
    const WideString value = Wide(a->Value());
    attributes.emplace_back(name, value);
    for (const uint32_t size : {static_cast<uint32_t>(value.size() + 1),
                                static_cast<uint32_t>(value.size()), uint32_t{0}}) {
      const Read from_text = ReadThroughInterface(read, name, size);
      EXPECT_EQ(from_text, ReadThroughInterface(changed, name, size)) << where << " " << a->Name();
      if (!value.empty() && size > value.size()) {
        EXPECT_TRUE(from_text.found) << where << " " << a->Name();
        EXPECT_EQ(from_text.text, value) << where << " " << a->Name();
      }
    }
    EXPECT_EQ(read->Attribute(name), value) << where;
  }
  EXPECT_EQ(ReadThroughInterface(read, WIDE("absent"), 8),
            ReadThroughInterface(changed, WIDE("absent"), 8))
      << where;
  attributes.emplace_back(WIDE("added"), WIDE("1"));
  EXPECT_EQ(changed->Attributes(), attributes) << where;
  ParamElement* changed_child = changed->FirstChild();
  ParamElement* child = read->FirstChild();
  for (const TiXmlNode* node = expected.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToElement() == nullptr && node->ToText() == nullptr) continue;
    ASSERT_NE(child, nullptr) << where;
    ASSERT_NE(changed_child, nullptr) << where;
    if (node->ToElement() != nullptr) {
      ExpectSameReads(child, changed_child, *node->ToElement(), where + "/" + node->Value());
    }
    child = child->NextSibling();
    changed_child = changed_child->NextSibling();
  }
}

void AddAttributeEverywhere(ParamElement* element) {
  for (; element != nullptr; element = element->NextSibling()) {
    if (element->IsTextNode()) continue;
    element->SetAttribute(WIDE("added"), WIDE("1"));
    AddAttributeEverywhere(element->FirstChild());
  }
}

TEST(FunParamTextReading, AttributesKeptAsTextReadAsTheirWideForm) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string error;
    FunParamPtr read(FunParam::FromXml(c.xml, &error));
    FunParamPtr changed(FunParam::FromXml(c.xml, &error));
    ASSERT_NE(read, nullptr) << error;
    ASSERT_NE(changed, nullptr) << error;
    AddAttributeEverywhere(static_cast<ParamElement*>(changed->GetFirstParamElement(1)));
    EXPECT_NE(changed->ToXml(), c.xml) << "a change in code makes a text of its own";
    TiXmlDocument document;
    ASSERT_EQ(ParseXmlText(c.xml, TIXML_ENCODING_UTF8, &document), XmlTextParse::kParsed);
    ParamElement* element = static_cast<ParamElement*>(read->GetFirstParamElement(1));
    ParamElement* changed_element = static_cast<ParamElement*>(changed->GetFirstParamElement(1));
    for (const TiXmlElement* e = document.RootElement()->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
      ASSERT_NE(element, nullptr);
      ASSERT_NE(changed_element, nullptr);
      ExpectSameReads(element, changed_element, *e, e->Value());
      element = element->NextSibling();
      changed_element = changed_element->NextSibling();
    }
    // The parameter changed in code is serialised from its elements: read again, it holds
    // what was read, with the added attribute.
    FunParamPtr reread(FunParam::FromXml(changed->ToXml(), &error));
    ASSERT_NE(reread, nullptr) << error;
    const ParamElement* a = reread->FirstElement();
    const ParamElement* b = changed->FirstElement();
    for (; a != nullptr && b != nullptr; a = a->NextSibling(), b = b->NextSibling()) {
      EXPECT_EQ(a->Attributes(), b->Attributes());
    }
    EXPECT_EQ(a, b);
  }
}

// Attributes handed over from bytes that are not the parameter's text (a parameter built in
// code has none) are copied, and read as those read from text are.
TEST(FunParamTextReading, AttributesFromBytesOutsideTheTextAreCopied) {
  FunParamPtr param(FunParam::Create());
  ASSERT_NE(param, nullptr);
  ParamElement* element = param->AppendElement(WIDE("item"));
  {
    const std::string bytes = "NamePath\xE4\xB8\xAD\xE6\x96\x87";
    const std::string_view all(bytes);
    element->SetTextAttributes({{all.substr(0, 4), all.substr(8)}, {all.substr(4, 4), ""}});
  }
  EXPECT_EQ(element->Attribute(WIDE("Name")), WIDE("中文"));
  EXPECT_TRUE(element->HasAttribute(WIDE("Path")));
  const std::vector<ParamElement::AttributePair> expected = {{WIDE("Name"), WIDE("中文")},
                                                             {WIDE("Path"), WIDE("")}};
  EXPECT_EQ(element->Attributes(), expected);
  WCHAR buffer[8] = {};
  uint32_t length = 8;
  EXPECT_TRUE(element->GetAttribute(WIDE("Name"), buffer, &length));
  EXPECT_EQ(WideString(buffer), WIDE("中文"));
  EXPECT_EQ(length, 2u);
}

// Text that TinyXML refuses is refused with TinyXML's own words, wherever it goes wrong.
TEST(FunParamTextReading, RefusesMalformedTextAsTinyXmlDoes) {
  const std::vector<std::string> cases = {
      "<policy plcId=\"a\"><l v=\"1\"></m></policy>",
      "<policy plcId=\"a\"><l v=\"1\" v=\"2\"/></policy>",
      "<policy plcId=\"a\"><l v=\"1/></policy>",
      "<policy plcId=\"a\"><l><!-- never ends </l></policy>",
      "<policy plcId=\"a\"><l v=\"1\"></policy>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml);
    TiXmlDocument document;
    ASSERT_EQ(ParseXmlText(xml, TIXML_ENCODING_UTF8, &document), XmlTextParse::kParsed);
    ASSERT_TRUE(document.Error());
    std::string error;
    FunParam* const param = FunParam::FromXml(xml, &error);
    EXPECT_EQ(param, nullptr);
    if (param != nullptr) param->Release();
    EXPECT_NE(error.find(document.ErrorDesc()), std::string::npos) << error;
    EXPECT_NE(error.find("line " + std::to_string(document.ErrorRow()) + ", column " +
                         std::to_string(document.ErrorCol())),
              std::string::npos)
        << error;
  }
}

}  // namespace
