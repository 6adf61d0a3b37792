// FunParam::FromXml within the bounds of its XML text: its nesting and its end.
#include <gtest/gtest.h>

#include <string>

#include "agent/param/fun_param.h"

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
