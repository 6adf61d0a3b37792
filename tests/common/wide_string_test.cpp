// FormatWide's conversions and WideLength.
#include "plugin/common/wide_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Formats a table of cases with FormatWide and compares them with literal text, then checks where
// WideLength stops counting. The FormatWide calls all run while the table is being built, so the
// loop only compares finished strings. Narrow serves just the label of a failed case.
std::string Narrow(const WideString& text) {
  // The cases are ASCII; this only makes failures readable.
  return std::string(text.begin(), text.end());
}

TEST(FormatWideTest, Conversions) {
  const WCHAR* const null_text = nullptr;
  struct Case {
    WideString expected;
    WideString actual;
  };
  const Case cases[] = {
      {u"10040150", FormatWide(u"%08x", 0x10040150u)},
      {u"000000ff", FormatWide(u"%08x", 0xFFu)},
      {u"00000ABC", FormatWide(u"%08X", 0xABCu)},
      {u"error=0000007E", FormatWide(u"error=%08X", 126u)},
      {u"ffffffff", FormatWide(u"%x", -1)},
      {u"-42 7", FormatWide(u"%d %i", -42, 7)},
      {u"-2147483648", FormatWide(u"%d", INT32_MIN)},
      {u"4294967295", FormatWide(u"%u", 4294967295u)},
      {u"[   42]", FormatWide(u"[%5d]", 42)},
      {u"[42   ]", FormatWide(u"[%-5d]", 42)},
      {u"[-0042]", FormatWide(u"[%05d]", -42)},
      {u"[42   ]", FormatWide(u"[%-05d]", 42)},
      {u"[12]", FormatWide(u"[%1d]", 12)},
      {u"-5 4000000000",
       FormatWide(u"%ld %lu", static_cast<LONG>(-5), static_cast<DWORD>(4000000000u))},
      {u"1234567890123", FormatWide(u"%lld", 1234567890123LL)},
      {u"-9223372036854775808", FormatWide(u"%lld", INT64_MIN)},
      {u"18446744073709551615", FormatWide(u"%llu", UINT64_MAX)},
      {u"-1234567890123", FormatWide(u"%I64d", -1234567890123LL)},
      {u"00000001ffffffff", FormatWide(u"%016I64x", 0x1FFFFFFFFULL)},
      {u"path=/opt/edr", FormatWide(u"path=%s", u"/opt/edr")},
      {u"(null)", FormatWide(u"%s", null_text)},
      {u"[ab    ][    ab]", FormatWide(u"[%-6s][%6s]", u"ab", u"ab")},
      {u"Z!", FormatWide(u"%c%c", u'Z', u'!')},
      {u"100%", FormatWide(u"%d%%", 100)},
      {u"%q 5", FormatWide(u"%q %d", 5)},
      {u"%.3s", FormatWide(u"%.3s")},
      {u"end %", FormatWide(u"end %")},
      {u"end %08", FormatWide(u"end %08")},
      {u"no conversions", FormatWide(u"no conversions")},
      {u"\u4E2D 3", FormatWide(u"%s %d", u"\u4E2D", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << Narrow(c.expected);
}

TEST(WideLengthTest, StopsAtTerminatorOrLimit) {
  EXPECT_EQ(0u, WideLength(nullptr));
  EXPECT_EQ(0u, WideLength(u""));
  EXPECT_EQ(3u, WideLength(u"abc"));
  EXPECT_EQ(2u, WideLength(u"abc", 2));
  EXPECT_EQ(3u, WideLength(u"abc", 10));
}

}  // namespace
