// How a parameter and its elements fill a caller's buffers: GetAttribute's two-call
// protocol, GetParam and GetText cut to fit, and the function code and index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/param/fun_param.h"

namespace {

// Reads parameters, their elements' attributes and text back through caller-owned buffers filled
// beforehand with a marker character, so that an untouched buffer can be told from a written one.
// The length argument carries the buffer size in and the value's length out, so it has to be set
// again before each call. Attribute reads are all or nothing, while GetParam and GetText cut the
// value to fit. The last tests cover state kept in the object itself: the function code, the index
// and the reference count.
constexpr WCHAR kUntouched = WIDE('#');

// A failed parse is reported with the parser's message but does not stop the test, because
// EXPECT_NE carries on. The caller gets null and must assert on it before use.
FunParamPtr ParseOrFail(const std::string& xml) {
  std::string error;
  FunParamPtr param(FunParam::FromXml(xml, &error));
  EXPECT_NE(param, nullptr) << error;
  return param;
}

// One GetAttribute call with a buffer of `size` characters.
struct AttributeRead {
  BOOL found;
  uint32_t length;
  WideString text;  // what the buffer holds up to its first zero, or up to its end
};

AttributeRead ReadAttribute(IParamElement* element, const WCHAR* name, uint32_t size) {
  // The extra character holds a zero that the element is not told about, so a buffer left alone
  // still reads as a terminated string: size 4 gives "####". With size 0 there is still a valid
  // pointer to pass, and the text reads as empty.
  std::vector<WCHAR> buffer(size + 1, kUntouched);
  buffer[size] = 0;
  uint32_t length = size;
  const BOOL found = element->GetAttribute(name, buffer.data(), &length);
  return {found, length, WideString(buffer.data())};
}

TEST(ParamElementGetAttribute, LongValueNeedsASecondCallWithLengthPlusOne) {
  // 12000 characters are more than the 10240 offered first, so the first call has to refuse and
  // report 12000.
  const std::string value(12000, 'v');
  const FunParamPtr param =
      ParseOrFail("<policy plcId=\"p\"><List Long=\"" + value + "\"/></policy>");
  ASSERT_NE(param, nullptr);
  IParamElement* list = param->GetFirstParamElement(1);
  ASSERT_NE(list, nullptr);

  const AttributeRead first = ReadAttribute(list, WIDE("Long"), 10240);
  EXPECT_FALSE(first.found);
  EXPECT_EQ(first.length, value.size());
  EXPECT_EQ(first.text, WideString(10240, kUntouched)) << "nothing may be copied";

  // The reported length leaves out the terminator, so a buffer of exactly 12000 would be refused
  // again; 12001 is the smallest that works.
  const AttributeRead second = ReadAttribute(list, WIDE("Long"), first.length + 1);
  EXPECT_TRUE(second.found);
  EXPECT_EQ(second.text, WideString(value.begin(), value.end()));
}

TEST(ParamElementGetAttribute, FollowsTheProtocolForEachCase) {
  const FunParamPtr param = ParseOrFail(
      "<policy plcId=\"p\"><Item Empty=\"\" Five=\"abcde\" Named=\"x\" Wide=\"中文\" "
      "Pair=\"😀\"/></policy>");
  ASSERT_NE(param, nullptr);
  IParamElement* item = param->GetFirstParamElement(1);
  ASSERT_NE(item, nullptr);

  struct Case {
    const WCHAR* name;
    uint32_t size;
    BOOL found;
    uint32_t length;
    WideString text;
  };
  const WideString untouched4(4, kUntouched);
  const WideString untouched5(5, kUntouched);
  // A value needs its length plus one: "abcde" is copied at size 6 and refused at size 5, with
  // length 5 reported both times. A missing and an empty attribute both give FALSE and 0, so a
  // caller can't tell them apart. The emoji is one character but two UTF-16 units, so it needs
  // size 3.
  const std::vector<Case> cases = {
      {WIDE("Missing"), 16, FALSE, 0, WideString(16, kUntouched)},
      {WIDE("Empty"), 16, FALSE, 0, WideString(16, kUntouched)},
      {WIDE("Five"), 16, TRUE, 5, WIDE("abcde")},
      {WIDE("Five"), 6, TRUE, 5, WIDE("abcde")},
      {WIDE("Five"), 5, FALSE, 5, untouched5},
      {WIDE("Five"), 4, FALSE, 5, untouched4},
      {WIDE("Five"), 0, FALSE, 5, WIDE("")},
      {WIDE("five"), 16, FALSE, 0, WideString(16, kUntouched)},  // names are case-sensitive
      // Fewer characters than bytes: what fits in characters is copied.
      {WIDE("Wide"), 3, TRUE, 2, WIDE("中文")},
      {WIDE("Wide"), 2, FALSE, 2, WideString(2, kUntouched)},
      {WIDE("Pair"), 3, TRUE, 2, WIDE("😀")},
      {WIDE("Pair"), 2, FALSE, 2, WideString(2, kUntouched)},
      // Asked for in any order, again and again, each name gives its own value.
      {WIDE("Named"), 16, TRUE, 1, WIDE("x")},
      {WIDE("Five"), 16, TRUE, 5, WIDE("abcde")},
      {WIDE("Pair"), 16, TRUE, 2, WIDE("😀")},
      {WIDE("Named"), 16, TRUE, 1, WIDE("x")},
      {WIDE("Empty"), 16, FALSE, 0, WideString(16, kUntouched)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const AttributeRead read = ReadAttribute(item, c.name, c.size);
    EXPECT_EQ(read.found, c.found) << "case " << i;
    EXPECT_EQ(read.length, c.length) << "case " << i;
    EXPECT_EQ(read.text, c.text) << "case " << i;
  }
}

TEST(ParamElementSetAttribute, ReplacesInPlaceAndAppendsNewOnes) {
  FunParamPtr param(FunParam::Create());
  ASSERT_NE(param, nullptr);
  ParamElement* element = param->AppendElement(WIDE("param"));
  element->SetAttribute(WIDE("alarmTitle"), WIDE("first"));
  element->SetAttribute(WIDE("alarmContent"), WIDE("text"));
  element->SetAttribute(WIDE("alarmTitle"), WIDE("second"));
  // A null value is stored as an empty string, but a null name adds nothing, so the five calls
  // leave three pairs. The replaced alarmTitle keeps its first place, which the ordered comparison
  // below checks.
  element->SetAttribute(WIDE("nullValue"), nullptr);
  element->SetAttribute(nullptr, WIDE("ignored"));
  const std::vector<ParamElement::AttributePair> expected = {{WIDE("alarmTitle"), WIDE("second")},
                                                             {WIDE("alarmContent"), WIDE("text")},
                                                             {WIDE("nullValue"), WIDE("")}};
  EXPECT_EQ(element->Attributes(), expected);
}

// GetParam and GetText copy what fits, always with a terminator, and report the whole
// length.
TEST(FunParamGetParamAndText, CutToFitAndReportTheWholeLength) {
  const FunParamPtr param =
      ParseOrFail("<policy plcId=\"PLC-42\"><Item><Alarm>hello</Alarm></Item></policy>");
  ASSERT_NE(param, nullptr);
  IParamElement* alarm = param->GetFirstParamElement(1)->FirstChild();
  ASSERT_NE(alarm, nullptr);

  struct Case {
    uint32_t size;
    WideString param_text;
    WideString element_text;
  };
  // The size counts the terminator. At 6, "PLC-42" loses its last character while "hello" fits
  // exactly; at 1 there is room for the terminator alone.
  const std::vector<Case> cases = {
      {260, WIDE("PLC-42"), WIDE("hello")},
      {7, WIDE("PLC-42"), WIDE("hello")},
      {6, WIDE("PLC-4"), WIDE("hello")},
      {3, WIDE("PL"), WIDE("he")},
      {1, WIDE(""), WIDE("")},
  };
  for (const Case& c : cases) {
    // There is no spare zero here, unlike in ReadAttribute: reading the text back relies on the
    // call to write the terminator inside c.size characters.
    std::vector<WCHAR> buffer(c.size, kUntouched);
    uint32_t length = c.size;
    EXPECT_TRUE(param->GetParam(WIDE("plcId"), buffer.data(), &length, 1));
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(WideString(buffer.data()), c.param_text) << "size " << c.size;

    // Both must be reset: GetParam has left its own text in the buffer and 6 in length, which for
    // size 3 would promise GetText more room than there is.
    std::fill(buffer.begin(), buffer.end(), kUntouched);
    length = c.size;
    alarm->GetText(buffer.data(), &length);
    EXPECT_EQ(length, 5u);
    EXPECT_EQ(WideString(buffer.data()), c.element_text) << "size " << c.size;
  }

  // A missing name returns FALSE with length 0 and leaves the buffer alone, whereas a value that
  // was cut still returns TRUE.
  WCHAR buffer[8] = {kUntouched, 0};
  uint32_t length = 8;
  EXPECT_FALSE(param->GetParam(WIDE("missing"), buffer, &length, 1));
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(buffer[0], kUntouched);
}

TEST(FunParamCodeAndIndex, AbsentUntilSet) {
  FunParamPtr param(FunParam::Create());
  ASSERT_NE(param, nullptr);
  uint32_t code = 7;
  uint16_t index = 7;
  EXPECT_FALSE(param->GetFunCode(&code));
  EXPECT_FALSE(param->GetFunIndex(&index));
  EXPECT_EQ(param->GetFirstParamElement(0), nullptr);

  param->SetFunCode(0x2105);
  // Zero is a real index. GetFunIndex must succeed after this, so being set can't be judged by the
  // value being non-zero.
  param->SetFunIndex(0);
  EXPECT_TRUE(param->GetFunCode(&code));
  EXPECT_EQ(code, 0x2105u);
  EXPECT_TRUE(param->GetFunIndex(&index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(param->HasFunCode());
  EXPECT_EQ(param->FunIndex(), 0);
}

TEST(FunParamReferences, AddRefCountsHoldersFromOne) {
  FunParamPtr param(FunParam::Create());
  ASSERT_NE(param, nullptr);
  // The holder owns the first reference, so AddRef gives 2. Getting 2 again after the Release
  // shows that it took off exactly one.
  EXPECT_EQ(param->AddRef(), 2);
  param->Release();  // back to the one reference the holder owns
  EXPECT_EQ(param->AddRef(), 2);
  param->Release();
}

}  // namespace
