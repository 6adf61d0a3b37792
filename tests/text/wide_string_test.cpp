// FormatWide's conversions and WideLength.
#include "text/wide_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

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
      {WIDE("10040150"), FormatWide(WIDE("%08x"), 0x10040150u)},
      {WIDE("000000ff"), FormatWide(WIDE("%08x"), 0xFFu)},
      {WIDE("00000ABC"), FormatWide(WIDE("%08X"), 0xABCu)},
      {WIDE("error=0000007E"), FormatWide(WIDE("error=%08X"), 126u)},
      {WIDE("ffffffff"), FormatWide(WIDE("%x"), -1)},
      {WIDE("-42 7"), FormatWide(WIDE("%d %i"), -42, 7)},
      {WIDE("-2147483648"), FormatWide(WIDE("%d"), INT32_MIN)},
      {WIDE("4294967295"), FormatWide(WIDE("%u"), 4294967295u)},
      {WIDE("[   42]"), FormatWide(WIDE("[%5d]"), 42)},
      {WIDE("[42   ]"), FormatWide(WIDE("[%-5d]"), 42)},
      {WIDE("[-0042]"), FormatWide(WIDE("[%05d]"), -42)},
      {WIDE("[42   ]"), FormatWide(WIDE("[%-05d]"), 42)},
      {WIDE("[12]"), FormatWide(WIDE("[%1d]"), 12)},
      {WIDE("-5 4000000000"),
       FormatWide(WIDE("%ld %lu"), static_cast<LONG>(-5), static_cast<DWORD>(4000000000u))},
      {WIDE("1234567890123"), FormatWide(WIDE("%lld"), 1234567890123LL)},
      {WIDE("-9223372036854775808"), FormatWide(WIDE("%lld"), INT64_MIN)},
      {WIDE("18446744073709551615"), FormatWide(WIDE("%llu"), UINT64_MAX)},
      {WIDE("-1234567890123"), FormatWide(WIDE("%I64d"), -1234567890123LL)},
      {WIDE("00000001ffffffff"), FormatWide(WIDE("%016I64x"), 0x1FFFFFFFFULL)},
      {WIDE("path=/opt/edr"), FormatWide(WIDE("path=%s"), WIDE("/opt/edr"))},
      {WIDE("(null)"), FormatWide(WIDE("%s"), null_text)},
      {WIDE("[ab    ][    ab]"), FormatWide(WIDE("[%-6s][%6s]"), WIDE("ab"), WIDE("ab"))},
      {WIDE("Z!"), FormatWide(WIDE("%c%c"), WIDE('Z'), WIDE('!'))},
      {WIDE("100%"), FormatWide(WIDE("%d%%"), 100)},
      {WIDE("%q 5"), FormatWide(WIDE("%q %d"), 5)},
      {WIDE("%.3s"), FormatWide(WIDE("%.3s"))},
      {WIDE("end %"), FormatWide(WIDE("end %"))},
      {WIDE("end %08"), FormatWide(WIDE("end %08"))},
      {WIDE("no conversions"), FormatWide(WIDE("no conversions"))},
      {WIDE("\u4E2D 3"), FormatWide(WIDE("%s %d"), WIDE("\u4E2D"), 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.actual) << Narrow(c.expected);
}

TEST(WideLengthTest, StopsAtTerminatorOrLimit) {
  EXPECT_EQ(0u, WideLength(nullptr));
  EXPECT_EQ(0u, WideLength(WIDE("")));
  EXPECT_EQ(3u, WideLength(WIDE("abc")));
  EXPECT_EQ(2u, WideLength(WIDE("abc"), 2));
  EXPECT_EQ(3u, WideLength(WIDE("abc"), 10));
}

}  // namespace
