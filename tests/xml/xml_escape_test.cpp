// The escaping of XML text: the UTF-8 form, and the one pass from UTF-16 that converts as the
// platform converts, both against the escaping as it was first written.
#include "xml/xml_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/xml_escape_reference.h"
#include "text/text_convert.h"

namespace {

using edr_test::ReferenceXmlEscaped;

WideString Units(std::initializer_list<unsigned> units) {
  WideString text;
  for (const unsigned unit : units) text += static_cast<WCHAR>(unit);
  return text;
}

// The one pass, into a buffer of exactly the room it may take, on the heap, so that a
// sanitizer sees a write past it.
// The inline form, which copies a plain start itself, gives the same bytes and the same answer.
std::string EscapedInOnePass(const WideString& text, bool* holds_double_quote) {
  std::vector<char> room(kXmlEscapedBytesPerUnit * text.size());
  char* const end = WriteXmlEscapedUtf16(text.data(), text.size(), room.data(), holds_double_quote);
  EXPECT_LE(end, room.data() + kXmlEscapedBytesPerUnit * text.size());
  std::string escaped(room.data(), end);
  std::vector<char> inline_room(kXmlEscapedBytesPerUnit * text.size());
  bool inline_holds_double_quote = !*holds_double_quote;
  char* const inline_end = WriteXmlEscapedUtf16Inline(text.data(), text.size(), inline_room.data(),
                                                      &inline_holds_double_quote);
  EXPECT_LE(inline_end, inline_room.data() + kXmlEscapedBytesPerUnit * text.size());
  EXPECT_EQ(std::string(inline_room.data(), inline_end), escaped);
  EXPECT_EQ(inline_holds_double_quote, *holds_double_quote);
  return escaped;
}

// Checks both forms against the reference over the platform's own conversion.
void ExpectLikeTheReference(const WideString& text) {
  const std::string utf8 = WideToUtf8(text);
  const std::string expected = ReferenceXmlEscaped(utf8);
  // The wrong answer to begin with, so that a pass that leaves it alone fails.
  bool holds_double_quote = text.find(WIDE('"')) == WideString::npos;
  EXPECT_EQ(EscapedInOnePass(text, &holds_double_quote), expected);
  EXPECT_EQ(holds_double_quote, text.find(WIDE('"')) != WideString::npos);
  std::string appended = "kept";
  AppendXmlEscaped(utf8, &appended);
  EXPECT_EQ(appended, "kept" + expected);
}

TEST(XmlEscape, TrickyValuesAsTheReferenceEscapesThem) {
  const WideString cases[] = {
      WIDE(""),
      WIDE("a"),
      WIDE("abc"),
      WIDE("abcd"),
      WIDE("abcdefghi"),
      WIDE("&<>\"'"),
      WIDE("a&b<c>d\"e'f"),
      WIDE("&amp; &#x41; &lt;"),
      WIDE("say \"hi\", it's"),
      WIDE("it's"),
      WIDE("\t\n\r") + Units({0x01, 0x1F, 0x20, 0x7F}),
      WIDE("abc") + Units({0}) + WIDE("def"),
      Units({0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0xE000}),
      WIDE("C:\\Program Files\\\u4e2d\u6587\\\u00e9t\u00e9.exe"),
      WIDE("\U0001F600"),
      WIDE("abc\U0001F600defg"),
      WIDE("abcdefg\U0010FFFF"),
      Units({0xD800}),
      Units({'a', 'b', 'c', 0xD800}),
      Units({0xD800, 'a', 'b', 'c', 'd'}),
      Units({0xDC00, 0xD800}),
      Units({0xD800, 0xD800, 0xDC00}),
      Units({'a', 0xDFFF, 'b', 0xDBFF}),
  };
  for (const WideString& text : cases) {
    SCOPED_TRACE(WideToUtf8(text));
    ExpectLikeTheReference(text);
  }
}

// A character to escape, or one beyond ASCII, at every position of values as short as most
// fields are: the last step of a run ends where the value ends, over units already taken.
TEST(XmlEscape, EachStopAtEveryPositionOfShortValues) {
  for (const WideString& run :
       {WideString(WIDE("abcde")), WideString(WIDE("abcdefghijk")),
        WideString(WIDE("abcdefghijklmnop")), WideString(WIDE("abcdefghijklmnopqrstuvwxyz0")),
        WideString(WIDE("abcdefghijklmnopqrstuvwxyz012345")),
        WideString(WIDE("abcdefghijklmnopqrstuvwxyz0123456"))}) {
    for (const unsigned unit :
         {0x26u, 0x3Cu, 0x3Eu, 0x22u, 0x27u, 0x09u, 0x00u, 0xE9u, 0x4E2Du, 0xD800u, 0xDC00u}) {
      for (size_t at = 0; at < run.size(); ++at) {
        WideString text(run);
        text[at] = static_cast<WCHAR>(unit);
        SCOPED_TRACE(::testing::Message() << unit << " at " << at << " of " << run.size());
        ExpectLikeTheReference(text);
      }
    }
  }
}

// Every code unit, behind 0 to 7 plain characters, so that each meets the test of four and of
// eight units in every lane and in steps that it shares with others; surrogates meet each
// other in order (pairs where a high one is followed by a low one, alone elsewhere).
TEST(XmlEscape, EveryCodeUnitInEveryLane) {
  for (size_t lead = 0; lead < 8; ++lead) {
    WideString text;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
      text.append(lead, WIDE('p'));
      text += static_cast<WCHAR>(unit);
    }
    SCOPED_TRACE(lead);
    ExpectLikeTheReference(text);
  }
}

}  // namespace
