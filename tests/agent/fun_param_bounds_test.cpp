// FunParam::FromXml within the bounds of its XML text: its nesting, its elements' attributes
// and its end.
#include <gtest/gtest.h>

#include <string>

#include "agent/param/fun_param.h"
#include "xml/xml_text.h"

namespace {

FunParamPtr Parse(const std::string& xml) {
  std::string error;
  FunParamPtr param(FunParam::FromXml(xml, &error));
  EXPECT_TRUE(param) << error;
  return param;
}

TEST(FunParamFromXml, RefusesTextNestedDeeperThan256Levels) {
  for (const size_t levels : {size_t{257}, size_t{100000}}) {
    std::string xml;
    for (size_t i = 0; i < levels; ++i) xml += "<e>";
    std::string error;
    FunParam* const param = FunParam::FromXml(xml, &error);
    EXPECT_EQ(param, nullptr);
    EXPECT_NE(error.find("deeper than 256 levels"), std::string::npos) << error;
    if (param != nullptr) param->Release();
  }
  std::string at_bound = "<p plcId=\"x\">";
  for (int i = 0; i < 254; ++i) at_bound += "<e>";
  at_bound += "<e/>";
  for (int i = 0; i < 254; ++i) at_bound += "</e>";
  EXPECT_NE(Parse(at_bound + "</p>"), nullptr);
}

// `count` attributes a0="1" a1="1" ..., each with a blank before it; `quote` 0 leaves the values
// unquoted, as TinyXML also takes them.
std::string Attributes(size_t count, char quote = '"') {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += " a" + std::to_string(i) + "=";
    if (quote != 0) text += quote;
    text += "1";
    if (quote != 0) text += quote;
  }
  return text;
}

// An element of more attributes than any may have is refused, in plain text and in text left
// to TinyXML (a character reference, unquoted values), at the root or below it; one with as
// many is read, and a name given twice among them is still found.
TEST(FunParamFromXml, RefusesAnElementOfMoreAttributesThanAnyMayHave) {
  ASSERT_EQ(kMaxXmlAttributes, 34u);
  const size_t over = kMaxXmlAttributes + 1;
  const std::string refused[] = {
      "<p" + Attributes(over) + "/>",
      "<p plcId=\"x\"><l WhiteListType=\"0\"><i" + Attributes(over) + "/></l></p>",
      "<p plcId=\"x\"><l><i" + Attributes(over, '\'') + ">t</i></l></p>",
      "<p plcId=\"&#65;\"><l><i" + Attributes(over) + "/></l></p>",
      "<p plcId=\"x\"><l><i" + Attributes(over, 0) + "/></l></p>",
      "<p plcId=\"x\"><l><i" + Attributes(300000) + "/></l></p>",
  };
  for (const std::string& xml : refused) {
    std::string error;
    FunParam* const param = FunParam::FromXml(xml, &error);
    EXPECT_EQ(param, nullptr) << xml.substr(0, 80);
    EXPECT_NE(error.find("an element has more than 34 attributes, which is refused"),
              std::string::npos)
        << error;
    if (param != nullptr) param->Release();
  }
  const std::string at_bound[] = {
      "<p" + Attributes(kMaxXmlAttributes) + "><l" + Attributes(kMaxXmlAttributes) + "/></p>",
      "<p plcId=\"&#65;\"><l" + Attributes(kMaxXmlAttributes - 1, 0) + "/></p>",
  };
  for (const std::string& xml : at_bound) {
    const FunParamPtr param = Parse(xml);
    ASSERT_NE(param, nullptr);
    ASSERT_NE(param->FirstElement(), nullptr);
    EXPECT_EQ(param->FirstElement()->Attribute(WIDE("a32")), WIDE("1"));
  }
  // The last name the same as the first, or as the one before it.
  for (const std::string twice : {" a0=\"2\"", " a32=\"2\""}) {
    std::string error;
    FunParam* const param =
        FunParam::FromXml("<p><l" + Attributes(kMaxXmlAttributes - 1) + twice + "/></p>", &error);
    EXPECT_EQ(param, nullptr) << twice;
    EXPECT_NE(error.find("malformed XML"), std::string::npos) << error;
    if (param != nullptr) param->Release();
  }
}

// TinyXML steps over the bytes after a multi-byte lead byte; at the end of an unterminated
// value that once took it past the text (valgrind runs this test; see CMakeLists.txt).
TEST(FunParamFromXml, ALeadByteAtTheEndIsNotReadPast) {
  std::string error;
  FunParam* const param =
      FunParam::FromXml("<policy plcId=\"" + std::string(760, '6') + "\xEF" + "6", &error);
  EXPECT_EQ(param, nullptr);
  EXPECT_FALSE(error.empty());
  if (param != nullptr) param->Release();
}

}  // namespace
