// The plug-in's text helpers over the platform's conversions.
#include "text/text_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_testing.h"
#include "tests/support/system_utf8.h"

namespace {

using edr_test::SystemUtf8;

// Every test starts on UTF-8 (Windows' own default is the system's code page) and leaves the
// process on UTF-8, whatever it chose.
class TextConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(CP_UTF8)); }
  void TearDown() override { SetAnsiCodePageForTesting(CP_UTF8); }
};

TEST_F(TextConvertTest, Utf8ToWideExcludesTheTerminator) {
  struct Case {
    const char* text;
    WideString expected;
  };
  const Case cases[] = {
      {nullptr, WideString()},
      {"", WideString()},
      {"plc-1", WIDE("plc-1")},
      {"\xE4\xB8\xAD\xE6\x96\x87", WIDE("\u4E2D\u6587")},
      {"a\xF0\x9F\x98\x80", WideString(WIDE("a\xD83D\xDE00"))},
      {"bad\xFF", WIDE("bad\uFFFD")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    WideString target = WIDE("left over");
    EXPECT_EQ(static_cast<int>(c.expected.size()), Utf8ToWide(c.text, &target));
    EXPECT_EQ(c.expected, target);
  }
}

TEST_F(TextConvertTest, WideToAnsiFollowsTheAnsiCodePage) {
  struct Case {
    UINT code_page;
    const WCHAR* text;
    std::string expected;
  };
  const Case cases[] = {
      {CP_UTF8, WIDE("caf\u00E9"), "caf\xC3\xA9"},
      {CP_UTF8, WIDE(""), ""},
      {1252, WIDE("caf\u00E9"), "caf\xE9"},
      {1252, WIDE("\u0394 \u4E2D"), "? ?"},
      {936, WIDE("\u4E2D\u6587"), "\xD6\xD0\xCE\xC4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(c.code_page));
    std::string target = "left over";
    EXPECT_EQ(static_cast<int>(c.expected.size()), WideToAnsi(c.text, &target));
    EXPECT_EQ(c.expected, target);
  }
  std::string target = "left over";
  EXPECT_EQ(0, WideToAnsi(nullptr, &target));
  EXPECT_EQ("", target);
}

TEST_F(TextConvertTest, KnownLengthConversionsKeepZeroBytes) {
  const std::string utf8("{\"a\":\"\xC3\xA9\"}\n\0x\0", 14);
  const WideString wide(WIDE("{\"a\":\"\u00E9\"}\n\0x\0"), 13);
  EXPECT_EQ(wide, BytesToWide(utf8, CP_UTF8));
  EXPECT_EQ(utf8, WideToUtf8(wide));
  EXPECT_EQ(WideString(), BytesToWide(std::string(), CP_UTF8));
  EXPECT_EQ(std::string(), WideToUtf8(WideString()));
  EXPECT_EQ(WideString(), BytesToWide("abc", 12345));  // no code page on any platform
}

std::string WithQuotesDoubled(const std::string& text) {
  std::string doubled;
  for (const char c : text) {
    doubled += c;
    if (c == '\'') doubled += c;
  }
  return doubled;
}

size_t SurrogatePairs(const WideString& wide) {
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < wide.size(); ++i) {
    if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      ++pairs;
      ++i;
    }
  }
  return pairs;
}

// UTF-16 that exercises each form of character at each place in a block of four and of eight
// units (the conversion takes plain ASCII so many at a time), lone surrogates, zero units and
// quotes.
std::vector<WideString> TrickyUnits() {
  std::vector<WideString> cases = {
      WideString(),
      WIDE("a"),
      WIDE("plain ascii text, long enough for blocks"),
      WIDE("it's"),
      WIDE("''"),
      WideString(WIDE("nul\0inside\0"), 11),
      {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xFFFE, 0xFFFD},
      {0xD83D, 0xDE00},  // a pair
      {0xDBFF, 0xDFFF, 'x', 0xD800, 0xDC00},
      {0xD800},                  // a lone high surrogate, last
      {0xDC00, 'a'},             // a lone low one, first
      {0xDE00, 0xD83D},          // the halves the wrong way round
      {'a', 'b', 'c', 0xD83D},   // high surrogate ends the text
      {0xD83D, 0xD83D, 0xDE00},  // a lone high before a pair
      {'\'', 0xE9, '\'', 0x4E2D, '\'', 0xD83D, 0xDE00, '\''},
  };
  // One character of each form at every offset of ASCII runs that span three blocks of four
  // and three of eight, the last block short, and of runs one step of sixteen long and just
  // past two.
  for (const WideString& run :
       {WideString(WIDE("abcdefghij")), WideString(WIDE("abcdefghijklmnop")),
        WideString(WIDE("abcdefghijklmnopqrstuvwxyz0")),
        WideString(WIDE("abcdefghijklmnopqrstuvwxyz0123456"))}) {
    for (const WCHAR unit : {WCHAR{0xE9}, WCHAR{0x4E2D}, WCHAR{0xD800}, WCHAR{'\''}, WCHAR{0}}) {
      for (size_t at = 0; at < run.size(); ++at) {
        WideString text(run);
        text[at] = unit;
        cases.push_back(text);
      }
    }
  }
  return cases;
}

TEST_F(TextConvertTest, OnePassConversionGivesTheSystemsBytes) {
  for (const WideString& wide : TrickyUnits()) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<unsigned>(wide.begin(), wide.end())));
    const std::string expected = SystemUtf8(wide);
    ASSERT_FALSE(!wide.empty() && expected.empty()) << "the system refused the text";
    EXPECT_EQ(expected, WideToUtf8(wide));
    // The room is exact but for two bytes per surrogate pair; nothing is written past it.
    const size_t room = Utf8Room(wide.data(), wide.size());
    EXPECT_EQ(room, expected.size() + 2 * SurrogatePairs(wide));
    std::string buffer(room + 4, '#');
    const char* end = EncodeUtf8(wide.data(), wide.size(), &buffer[0]);
    EXPECT_EQ(expected, std::string(buffer.c_str(), end));
    EXPECT_EQ(std::string(4, '#'), buffer.substr(room));

    // Quotes doubled, within the most bytes a unit may take; nothing is written past them.
    const std::string quoted = WithQuotesDoubled(expected);
    const size_t quoted_room = kUtf8MostBytesPerUnit * wide.size();
    std::string quoted_buffer(quoted_room + 4, '#');
    end = EncodeUtf8QuotesDoubled(wide.data(), wide.size(), &quoted_buffer[0]);
    EXPECT_EQ(quoted, std::string(quoted_buffer.c_str(), end));
    EXPECT_EQ(std::string(4, '#'), quoted_buffer.substr(quoted_room));
  }
}

TEST_F(TextConvertTest, AnsiToUtf8ReadsTheAnsiCodePage) {
  EXPECT_EQ("caf\xC3\xA9", AnsiToUtf8("caf\xC3\xA9"));
  ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(1252));
  EXPECT_EQ("caf\xC3\xA9", AnsiToUtf8("caf\xE9"));
  EXPECT_EQ(WIDE("caf\u00E9"), BytesToWide("caf\xE9", CP_ACP));
  // What the local file writer does: a character 1252 lacks reaches UTF-8 as '?'.
  std::string ansi;
  ASSERT_GT(WideToAnsi(WIDE("\u4E2D\u00E9"), &ansi), 0);
  EXPECT_EQ("?\xC3\xA9", AnsiToUtf8(ansi));
}

constexpr WCHAR kGuard = 0x7777;

struct FieldCase {
  const char* name;
  const char* text;
  size_t width;
  WideString expected;  // the field's text up to its terminator
  size_t result;
};

// Copies into a field of `width` with guard characters after it; checks that none of them
// changed and, for a width of 0, that nothing was written at all.
void CheckFieldCopy(const FieldCase& c, bool through_wide) {
  std::vector<WCHAR> buffer(c.width + 4, kGuard);
  WideString value;
  Utf8ToWide(c.text, &value);
  const size_t result = through_wide ? CopyWideToField(value, buffer.data(), c.width)
                                     : CopyUtf8ToField(c.text, buffer.data(), c.width);
  EXPECT_EQ(c.result, result);
  for (size_t i = c.width; i < buffer.size(); ++i) EXPECT_EQ(kGuard, buffer[i]) << "at " << i;
  if (c.width == 0) return;
  const size_t length = WideLength(buffer.data(), c.width);
  ASSERT_LT(length, c.width) << "no terminator inside the field";
  EXPECT_EQ(c.expected, WideString(buffer.data(), length));
}

TEST_F(TextConvertTest, FieldCopiesNeverPassTheField) {
  const FieldCase cases[] = {
      {"fits", "abc", 8, WIDE("abc"), 3},
      {"exactly width - 1", "abcdefg", 8, WIDE("abcdefg"), 7},
      {"one too long", "abcdefgh", 8, WIDE("abcdefg"), 8},
      {"much too long", "abcdefghijklmnop", 4, WIDE("abc"), 16},
      {"null text", nullptr, 8, WIDE(""), 0},
      {"empty text", "", 8, WIDE(""), 0},
      {"width 1", "abc", 1, WIDE(""), 3},
      {"width 0", "abc", 0, WIDE(""), 3},
      {"decoded before it is measured", "\xE4\xB8\xAD\xE6\x96\x87", 3, WIDE("\u4E2D\u6587"), 2},
      {"no half surrogate pair", "ab\xF0\x9F\x98\x80", 4, WIDE("ab"), 4},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckFieldCopy(c, false);
    CheckFieldCopy(c, true);
  }
}

TEST_F(TextConvertTest, FieldCopyTakesTheArraysWidth) {
  WCHAR field[4] = {kGuard, kGuard, kGuard, kGuard};
  EXPECT_EQ(5u, CopyUtf8ToField("plc-1", field));
  EXPECT_EQ(WideString(WIDE("plc")), WideString(field));
  EXPECT_EQ(2u, CopyWideToField(WIDE("ok"), field));
  EXPECT_EQ(WideString(WIDE("ok")), WideString(field));
}

// The Windows suite runs under Wine once in each locale that gives the ANSI code page; each
// run names the page it expects, so that a run in the wrong locale cannot pass unnoticed.
TEST(SystemCodePage, IsTheOneTheRunExpects) {
  const char* const expected = std::getenv("EDR_EXPECTED_ACP");
  if (expected == nullptr) GTEST_SKIP() << "EDR_EXPECTED_ACP is not set: no page is expected";
  EXPECT_EQ(GetACP(), static_cast<UINT>(std::strtoul(expected, nullptr, 10)));
}

}  // namespace
