// A parameter built from a policy's XML text, and the XML text it hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/param/fun_param.h"

namespace {

// Covers in one text what the tests tell apart: a declaration, root attributes, an empty attribute
// value, an entity, text beside a child element, indentation and a comment. As a char array its
// sizeof counts the closing NUL, which is the buffer size that GetXmlText asks for.
const char kPolicy[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<policy plcId=\"PLC-0001\" version=\"3\">\n"
    "  <List WhiteListType=\"0\" state=\"enabled\">\n"
    "    <Item Name=\"calc.exe\" Md5=\"0123\" Sign=\"\"/>\n"
    "    <Item Name=\"cmd.exe\">blocked &amp; logged<Note Kind=\"x\">inner</Note></Item>\n"
    "  </List>\n"
    "  <!-- comments carry nothing -->\n"
    "  <List BlackListType=\"3\" state=\"disabled\"/>\n"
    "</policy>\n";

// Failure is only recorded here and null is returned, so each caller asserts on the result before
// using it. The smart pointer takes over the parameter that FromXml returns.
FunParamPtr Parse(const std::string& xml) {
  std::string error;
  FunParamPtr param(FunParam::FromXml(xml, &error));
  EXPECT_NE(param, nullptr) << error;
  return param;
}

// Callers pass the exact size, the text's bytes plus one for the NUL, so an unchanged length means
// that the text fitted. The string is read up to the NUL, and the 'x' filling keeps an unwritten
// buffer from passing for an empty text.
std::string XmlText(IFunParam* param, uint32_t buffer_size) {
  std::vector<char> buffer(buffer_size, 'x');
  uint32_t length = buffer_size;
  param->GetXmlText(buffer.data(), &length, 1);
  EXPECT_EQ(length, buffer_size) << "the size was not enough";
  return std::string(buffer.data());
}

// A policy of `items` process rules, each a few hundred bytes.
std::string LargePolicy(int items) {
  std::string xml = "<policy plcId=\"big\"><List WhiteListType=\"0\" state=\"enabled\">";
  for (int i = 0; i < items; ++i) {
    // An item takes 92 to 96 bytes, depending on the digits of its number, which appears twice;
    // the Md5 value is one letter repeated 32 times, chosen by i % 26.
    xml += "<Item Name=\"process-" + std::to_string(i) + ".exe\" PrimaryFileName=\"p" +
           std::to_string(i) + ".exe\" Md5=\"" + std::string(32, static_cast<char>('a' + i % 26)) +
           "\"/>";
  }
  return xml + "</List></policy>";
}

TEST(FunParamFromXml, RootAttributesBecomeParamsAndChildrenBecomeElements) {
  const FunParamPtr param = Parse(kPolicy);
  ASSERT_NE(param, nullptr);

  // The root itself is not an element of the parameter: its attributes become the named parameters
  // in document order, and FirstElement is the first List below it.
  const std::vector<FunParam::NamedParam> expected_params = {{WIDE("plcId"), WIDE("PLC-0001")},
                                                             {WIDE("version"), WIDE("3")}};
  EXPECT_EQ(param->Params(), expected_params);
  EXPECT_FALSE(param->HasFunCode());
  EXPECT_FALSE(param->HasFunIndex());

  const ParamElement* white = param->FirstElement();
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->Name(), WIDE("List"));
  const std::vector<ParamElement::AttributePair> white_attributes = {
      {WIDE("WhiteListType"), WIDE("0")}, {WIDE("state"), WIDE("enabled")}};
  EXPECT_EQ(white->Attributes(), white_attributes);
  // Two children are the two Items: the line breaks and indentation around them make no text
  // nodes.
  ASSERT_EQ(white->ChildCount(), 2u);

  const ParamElement* first_item = white->FirstChild();
  EXPECT_EQ(first_item->Name(), WIDE("Item"));
  const std::vector<ParamElement::AttributePair> item_attributes = {
      {WIDE("Name"), WIDE("calc.exe")}, {WIDE("Md5"), WIDE("0123")}, {WIDE("Sign"), WIDE("")}};
  EXPECT_EQ(first_item->Attributes(), item_attributes);
  EXPECT_EQ(first_item->FirstChild(), nullptr);
  EXPECT_EQ(first_item->Text(), WIDE(""));

  // The text below an item is its text and its first child, a text node.
  const ParamElement* second_item = first_item->NextSibling();
  ASSERT_NE(second_item, nullptr);
  EXPECT_EQ(second_item->Attribute(WIDE("Name")), WIDE("cmd.exe"));
  // The entity is decoded, and the text of the nested Note does not run into that of the Item.
  EXPECT_EQ(second_item->Text(), WIDE("blocked & logged"));
  const ParamElement* text_node = second_item->FirstChild();
  ASSERT_NE(text_node, nullptr);
  EXPECT_TRUE(text_node->IsTextNode());
  EXPECT_EQ(text_node->Text(), WIDE("blocked & logged"));
  const ParamElement* note = text_node->NextSibling();
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Name(), WIDE("Note"));
  EXPECT_EQ(note->Attribute(WIDE("Kind")), WIDE("x"));
  EXPECT_EQ(note->Text(), WIDE("inner"));
  EXPECT_EQ(note->NextSibling(), nullptr);
  EXPECT_EQ(second_item->NextSibling(), nullptr);

  // The comment between the two Lists leaves no node, so the second List follows the first
  // directly.
  const ParamElement* black = white->NextSibling();
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->Attribute(WIDE("BlackListType")), WIDE("3"));
  EXPECT_EQ(black->FirstChild(), nullptr);
  EXPECT_EQ(black->NextSibling(), nullptr);
}

TEST(FunParamFromXml, RejectsMalformedTextOrTextWithoutRoot) {
  // In order: no text, no markup, a root never closed, an end tag of another name, an attribute
  // given twice, a value without its closing quote, and a prolog without a root element.
  const std::vector<std::string> cases = {
      "",
      "not xml at all",
      "<policy plcId=\"a\">",
      "<policy plcId=\"a\"></List>",
      "<policy plcId=\"a\" plcId=\"b\"/>",
      "<policy plcId=\"a></policy>",
      "<?xml version=\"1.0\"?><!-- only a comment -->",
  };
  for (const std::string& xml : cases) {
    std::string error;
    FunParam* const param = FunParam::FromXml(xml, &error);
    EXPECT_EQ(param, nullptr) << xml;
    EXPECT_FALSE(error.empty()) << xml;
    // Reached only when a case is wrongly accepted; the raw pointer must then be released by hand.
    if (param != nullptr) param->Release();
  }
}

TEST(FunParamXmlText, GivesBackTheTextItWasBuiltFrom) {
  const FunParamPtr param = Parse(kPolicy);
  ASSERT_NE(param, nullptr);
  // The declaration, the comment and the indentation are not held in the elements, so an exact
  // match shows that the source text is kept and handed out, not written anew.
  EXPECT_EQ(XmlText(param.get(), sizeof(kPolicy)), kPolicy);
  EXPECT_EQ(param->ToXml(), kPolicy);
}

// A buffer too small gets an empty text and the size needed, whatever its size; the same
// call with that size gives the whole text.
TEST(FunParamXmlText, TooSmallBufferReportsTheSizeNeeded) {
  const std::string policy = LargePolicy(1000);
  // Guards the sizes below: 81920 is a short buffer only while the policy is larger. A thousand
  // items come to about 95,800 bytes.
  ASSERT_GT(policy.size(), 81920u);
  const FunParamPtr param = Parse(policy);
  ASSERT_NE(param, nullptr);
  const uint32_t needed = static_cast<uint32_t>(policy.size()) + 1;

  // The smallest buffer holds just the NUL, and the largest is one byte short, so it would hold
  // the text without its NUL. Each must report the full size and leave no partial text.
  for (const uint32_t size : {1u, 81920u, needed - 1}) {
    std::vector<char> buffer(size, 'x');
    uint32_t length = size;
    param->GetXmlText(buffer.data(), &length, 1);
    EXPECT_EQ(length, needed) << size;
    EXPECT_EQ(buffer[0], '\0') << size;
  }
  // A null buffer with length 0 is how a caller asks for the size before allocating.
  uint32_t length = 0;
  param->GetXmlText(nullptr, &length, 1);
  EXPECT_EQ(length, needed);

  EXPECT_EQ(XmlText(param.get(), needed), policy);
}

TEST(FunParamXmlText, ParameterBuiltInCodeIsSerialisedAndReadsBackTheSame) {
  FunParamPtr built(FunParam::Create());
  ASSERT_NE(built, nullptr);
  // The angle brackets here, and the ampersand and quotes in the address below, would break the
  // XML if written raw; they come back equal only if ToXml escapes them.
  built->SetParam(WIDE("plcId"), WIDE("P<1>"), 1);
  ParamElement* list = built->AppendElement(WIDE("List"));
  list->SetAttribute(WIDE("WhiteListType"), WIDE("1"));
  list->SetAttribute(WIDE("state"), WIDE("enabled"));
  list->AppendChild(WIDE("Item"))->SetAttribute(WIDE("address"), WIDE("10.0.0.1 & \"quoted\""));
  list->AppendChild(WIDE("Item"))->SetText(WIDE("alarm"));
  // An element needs a name in XML, so one made with an empty name is written as "element", which
  // the last check reads back.
  built->AppendElement(WideString());

  const FunParamPtr read = Parse(built->ToXml());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Params(), built->Params());
  const ParamElement* read_list = read->FirstElement();
  ASSERT_NE(read_list, nullptr);
  EXPECT_EQ(read_list->Attributes(), list->Attributes());
  const ParamElement* item = read_list->FirstChild();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Attribute(WIDE("address")), WIDE("10.0.0.1 & \"quoted\""));
  ASSERT_NE(item->NextSibling(), nullptr);
  EXPECT_EQ(item->NextSibling()->Text(), WIDE("alarm"));
  ASSERT_NE(read_list->NextSibling(), nullptr);
  EXPECT_EQ(read_list->NextSibling()->Name(), WIDE("element"));
}

// Once changed, the parameter no longer hands out the text it came from.
TEST(FunParamXmlText, FollowsChangesToAParameterBuiltFromText) {
  const FunParamPtr param = Parse(kPolicy);
  ASSERT_NE(param, nullptr);
  // This changes the first List, after which ToXml has to write from the elements; the kept text
  // would lack the new attribute.
  param->GetFirstParamElement(1)->SetAttribute(WIDE("Added"), WIDE("yes"));

  const FunParamPtr reread = Parse(param->ToXml());
  ASSERT_NE(reread, nullptr);
  // Parts that were not touched must survive the rewriting too.
  EXPECT_EQ(reread->Param(WIDE("plcId")), WIDE("PLC-0001"));
  EXPECT_EQ(reread->FirstElement()->Attribute(WIDE("Added")), WIDE("yes"));
}

TEST(FunParamXmlText, ChineseTextSurvivesBothWays) {
  // Element and attribute names are Chinese here as well as the values. The u8 prefix fixes the
  // bytes as UTF-8 whatever the compiler's own character set; before C++20 such a literal is plain
  // char and can initialise a std::string.
  const std::string policy =
      u8"<策略 plcId=\"策略一\"><列表 说明=\"白名单\"><项 名称=\"记事本.exe\">命中告警</项>"
      u8"</列表></策略>";
  const FunParamPtr param = Parse(policy);
  ASSERT_NE(param, nullptr);
  EXPECT_EQ(param->Param(WIDE("plcId")), WIDE("策略一"));
  const ParamElement* list = param->FirstElement();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Name(), WIDE("列表"));
  EXPECT_EQ(list->Attribute(WIDE("说明")), WIDE("白名单"));
  ASSERT_NE(list->FirstChild(), nullptr);
  EXPECT_EQ(list->FirstChild()->Attribute(WIDE("名称")), WIDE("记事本.exe"));
  EXPECT_EQ(list->FirstChild()->Text(), WIDE("命中告警"));
  // The size is counted in UTF-8 bytes, not characters: each Chinese character takes three.
  EXPECT_EQ(XmlText(param.get(), static_cast<uint32_t>(policy.size()) + 1), policy);

  // The other direction: wide strings set in code are written as UTF-8 by ToXml and must read back
  // the same, with no source text to fall back on.
  FunParamPtr built(FunParam::Create());
  ASSERT_NE(built, nullptr);
  built->SetParam(WIDE("plcId"), WIDE("策略二"), 1);
  built->AppendElement(WIDE("param"))->SetAttribute(WIDE("alarmTitle"), WIDE("进程黑名单命中"));
  const FunParamPtr reread = Parse(built->ToXml());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->Param(WIDE("plcId")), WIDE("策略二"));
  EXPECT_EQ(reread->FirstElement()->Attribute(WIDE("alarmTitle")), WIDE("进程黑名单命中"));
}

}  // namespace
