// MultiByteToWideChar, WideCharToMultiByte and the ANSI code page setting of the platform
// layer, against the Windows behaviour the plug-in relies on.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_testing.h"
#include "platform/win_api.h"

namespace {

using Wide = std::basic_string<WCHAR>;

// Every test leaves the process on UTF-8, whatever it chose.
class TextConversionTest : public ::testing::Test {
 protected:
  // The chosen code page is shared by the whole process: a test that left 936 behind would change
  // what CP_ACP means in the next one.
  void TearDown() override { SetAnsiCodePageForTesting(CP_UTF8); }
};

// Converts with a size query first, as the plug-in's helpers do; an empty result and the
// error on failure.
Wide ToWide(UINT code_page, const std::string& bytes, DWORD flags = 0) {
  // The length is given explicitly rather than as -1, so zero bytes inside the text are converted
  // too and no terminator is added to the count.
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  if (size <= 0) return Wide();
  Wide wide(static_cast<size_t>(size), 0);
  // The real conversion must return exactly the size that the query promised; otherwise the string
  // would have a wrong length.
  EXPECT_EQ(size, MultiByteToWideChar(code_page, flags, bytes.data(), length, &wide[0], size));
  return wide;
}

// The counterpart of ToWide. Both optional arguments go to the size query as well as to the
// conversion, and they must stay null for CP_UTF8, which refuses either of them with
// ERROR_INVALID_PARAMETER.
std::string ToNarrow(UINT code_page, const Wide& wide, LPCSTR default_char = nullptr,
                     BOOL* used_default = nullptr) {
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, default_char,
                                       used_default);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  EXPECT_EQ(size, WideCharToMultiByte(code_page, 0, wide.data(), length, &narrow[0], size,
                                      default_char, used_default));
  return narrow;
}

// One text in both encodings. The members are strings with a length of their own rather than
// pointers, so a case can hold zero characters.
struct Utf8Case {
  const char* name;
  std::string utf8;
  Wide wide;
};

// Each text goes both ways. Characters above U+FFFF need a surrogate pair: for U+1F600,
// subtracting 0x10000 leaves 0xF600, whose upper ten bits (0x3D) give D83D and lower ten bits
// (0x200) give DE00.
TEST_F(TextConversionTest, Utf8RoundTripsThroughUtf16) {
  const Utf8Case cases[] = {
      {"ascii", "policy", WIDE("policy")},
      {"two bytes", "caf\xC3\xA9", WIDE("caf\u00E9")},
      {"three bytes", "\xE4\xB8\xAD\xE6\x96\x87", WIDE("\u4E2D\u6587")},
      {"four bytes as a surrogate pair", "a\xF0\x9F\x98\x80z", Wide(WIDE("a\xD83D\xDE00z"))},
      {"largest character", "\xF4\x8F\xBF\xBF", Wide(WIDE("\xDBFF\xDFFF"))},
      {"zero bytes kept", std::string("a\0b", 3), Wide(WIDE("a\0b"), 3)},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.wide, ToWide(CP_UTF8, c.utf8));
    EXPECT_EQ(c.utf8, ToNarrow(CP_UTF8, c.wide));
  }
}

// With a length of -1 the terminator is converted and counted. To UTF-16 that is 1 for 'a', 2 for
// the pair and 1 for the zero, so 4; back to UTF-8 it is 1 + 4 + 1, so 6.
TEST_F(TextConversionTest, ZeroTerminatedSourceCountsItsTerminator) {
  const char utf8[] = "a\xF0\x9F\x98\x80";  // 'a' and U+1F600
  EXPECT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0));
  // Filled with ones, so the final zero can only come from the call.
  WCHAR wide[4] = {1, 1, 1, 1};
  ASSERT_EQ(4, MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 4));
  EXPECT_EQ(Wide(WIDE("a\xD83D\xDE00\0"), 4), Wide(wide, 4));

  EXPECT_EQ(6, WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr));
  char narrow[6] = {1, 1, 1, 1, 1, 1};
  ASSERT_EQ(6, WideCharToMultiByte(CP_UTF8, 0, wide, -1, narrow, 6, nullptr, nullptr));
  EXPECT_EQ(std::string(utf8, sizeof utf8), std::string(narrow, 6));
}

TEST_F(TextConversionTest, BufferTooSmallFails) {
  WCHAR wide[3];
  SetLastError(ERROR_SUCCESS);
  // Three letters and the terminator need four units, one more than there is room for.
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 3));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());

  char narrow[3];
  SetLastError(ERROR_SUCCESS);
  // Each character takes two bytes, so four are needed. One whole character would fit in the three
  // given, yet the result is 0 and not a partial count.
  EXPECT_EQ(0,
            WideCharToMultiByte(CP_UTF8, 0, WIDE("\u00E9\u00E9"), 2, narrow, 3, nullptr, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

TEST_F(TextConversionTest, BadArgumentsAreInvalidParameters) {
  WCHAR wide[8];
  char narrow[8];
  BOOL used_default = FALSE;
  // Each call is wrapped in a function so that the loop can clear the last error just before it
  // runs, and a code left by an earlier case cannot pass for this one's.
  struct Case {
    const char* name;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"null source", [&] { return MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, wide, 8); }},
      {"empty source", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 8); }},
      {"length below -1", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -2, wide, 8); }},
      {"negative size", [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, -1); }},
      {"null target with a size",
       [&] { return MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 8); }},
      {"unknown code page", [&] { return MultiByteToWideChar(437, 0, "abc", -1, wide, 8); }},
      {"wide null source",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, nullptr, -1, narrow, 8, nullptr, nullptr); }},
      {"wide empty source",
       [&] {
         return WideCharToMultiByte(CP_UTF8, 0, WIDE("abc"), 0, narrow, 8, nullptr, nullptr);
       }},
      {"wide unknown code page",
       [&] { return WideCharToMultiByte(437, 0, WIDE("abc"), -1, narrow, 8, nullptr, nullptr); }},
      {"UTF-8 with a default character",
       [&] { return WideCharToMultiByte(CP_UTF8, 0, WIDE("abc"), -1, narrow, 8, "?", nullptr); }},
      {"UTF-8 asking whether the default was used",
       [&] {
         // The pointer alone is enough for the refusal, although every character of "abc" can be
         // converted.
         return WideCharToMultiByte(CP_UTF8, 0, WIDE("abc"), -1, narrow, 8, nullptr, &used_default);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(0, c.call());
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  }
}

// A sequence cut short gives one U+FFFD for the part that was valid so far: E4 B8 followed by 'z'
// becomes one replacement, and the 'z' is kept. A byte that cannot start or continue a sequence
// gets its own, so C0 AF gives two and ED A0 80 gives three.
TEST_F(TextConversionTest, InvalidUtf8BecomesOneReplacementPerSequence) {
  const Utf8Case cases[] = {
      {"stray trail byte", "a\x80z", WIDE("a\uFFFDz")},
      {"lead byte at the end", "a\xC3", WIDE("a\uFFFD")},
      {"broken three-byte sequence", "\xE4\xB8z", WIDE("\uFFFDz")},
      {"broken four-byte sequence", "\xF0\x9F\x98z", WIDE("\uFFFDz")},
      {"overlong form", "\xC0\xAF", WIDE("\uFFFD\uFFFD")},
      {"encoded surrogate", "\xED\xA0\x80", WIDE("\uFFFD\uFFFD\uFFFD")},
      {"beyond U+10FFFF", "\xF5\x80", WIDE("\uFFFD\uFFFD")},
      {"0xFF", "\xFF", WIDE("\uFFFD")},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.wide, ToWide(CP_UTF8, c.utf8));
    SetLastError(ERROR_SUCCESS);
    // With the strict flag the same bytes fail already at the size query, before there is a target
    // buffer.
    EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.utf8.data(),
                                     static_cast<int>(c.utf8.size()), nullptr, 0));
    EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
  }
}

// A surrogate without its partner becomes EF BF BD, the UTF-8 form of U+FFFD. Two in the wrong
// order do not pair up, so they give two replacements. Only this direction is tested, because the
// original surrogate cannot be recovered from the replacement.
TEST_F(TextConversionTest, UnpairedSurrogateBecomesReplacementInUtf8) {
  const Utf8Case cases[] = {
      {"lone high", "\xEF\xBF\xBD", Wide(WIDE("\xD83D"))},
      {"lone low before text", "\xEF\xBF\xBDz", Wide(WIDE("\xDE00z"))},
      {"high before text", "a\xEF\xBF\xBDz", Wide(WIDE("a\xD83Dz"))},
      {"low before high", "\xEF\xBF\xBD\xEF\xBF\xBD", Wide(WIDE("\xDE00\xD83D"))},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.utf8, ToNarrow(CP_UTF8, c.wide));
  }
}

TEST_F(TextConversionTest, AnsiCodePageIsUtf8UnlessChosen) {
  EXPECT_EQ(CP_UTF8, GetACP());
  EXPECT_EQ(WIDE("\u4E2D"), ToWide(CP_ACP, "\xE4\xB8\xAD"));
  // A refused page must leave the setting as it was: UTF-8 here, and 1252 after the second refusal
  // below, rather than a return to the default.
  EXPECT_EQ(FALSE, SetAnsiCodePageForTesting(437));
  EXPECT_EQ(CP_UTF8, GetACP());
  ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(1252));
  EXPECT_EQ(1252u, GetACP());
  EXPECT_EQ(FALSE, SetAnsiCodePageForTesting(850));
  EXPECT_EQ(1252u, GetACP());
}

// `bytes` is the expected narrow text, and `used_default` says whether some character had no place
// in the page and was replaced by '?'.
struct LegacyCase {
  const char* name;
  UINT code_page;  // chosen as the ANSI code page
  Wide wide;
  std::string bytes;
  bool used_default;
};

TEST_F(TextConversionTest, AnsiCodePageConvertsThroughLegacyTables) {
  const LegacyCase cases[] = {
      {"1252 e acute", 1252, WIDE("caf\u00E9"), "caf\xE9", false},
      {"1252 euro sign", 1252, WIDE("\u20AC"), "\x80", false},
      {"1252 undefined byte as C1 control", 1252, WIDE("\u0081\u009D"), "\x81\x9D", false},
      {"1252 Chinese character", 1252, WIDE("a\u4E2D"), "a?", true},
      {"1252 Greek Delta", 1252, WIDE("\u0394"), "?", true},
      {"1252 surrogate pair as one character", 1252, Wide(WIDE("\xD83D\xDE00z")), "?z", true},
      {"1252 lone surrogate", 1252, Wide(WIDE("\xD83D")), "?", true},
      {"936 Chinese", 936, WIDE("\u4E2D\u6587"), "\xD6\xD0\xCE\xC4", false},
      {"936 mixed with ASCII", 936, WIDE("a\u4E2D!"), "a\xD6\xD0!", false},
      {"936 character outside it", 936, Wide(WIDE("\xD83D\xDE00")), "?", true},
      {"936 zero bytes kept", 936, Wide(WIDE("\u4E2D\0"), 2), std::string("\xD6\xD0\0", 3), false},
  };
  for (const LegacyCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(c.code_page));
    // Starts as the opposite of the expected answer, so the check fails if the call never writes
    // it.
    BOOL used_default = !c.used_default;
    EXPECT_EQ(c.bytes, ToNarrow(CP_ACP, c.wide, nullptr, &used_default));
    EXPECT_EQ(c.used_default ? TRUE : FALSE, used_default);
    // CP_THREAD_ACP must follow the chosen page just as CP_ACP does. This call also shows that the
    // bytes are the same when nobody asks about the default character.
    EXPECT_EQ(c.bytes, ToNarrow(CP_THREAD_ACP, c.wide));
    // Only lossless cases can be converted back: "a?" would return as a plain question mark, not
    // as the Chinese character.
    if (!c.used_default) {
      EXPECT_EQ(c.wide, ToWide(CP_ACP, c.bytes));
      EXPECT_EQ(c.wide, ToWide(CP_THREAD_ACP, c.bytes));
    }
  }
}

TEST_F(TextConversionTest, LegacyCodePageGivenDirectly) {
  // The ANSI code page stays UTF-8; the code page named in the call decides.
  EXPECT_EQ("\xE9", ToNarrow(1252, WIDE("\u00E9")));
  EXPECT_EQ("\xD6\xD0", ToNarrow(936, WIDE("\u4E2D")));
  EXPECT_EQ(WIDE("\u00E9"), ToWide(1252, "\xE9"));
  EXPECT_EQ(CP_UTF8, GetACP());
}

// Page 1252 has no U+4E2D, so the caller's '*' stands in its place instead of the usual '?', and
// it is still reported as a default character.
TEST_F(TextConversionTest, CallerDefaultCharacterReplacesTheCodePages) {
  BOOL used_default = FALSE;
  EXPECT_EQ("a*", ToNarrow(1252, WIDE("a\u4E2D"), "*", &used_default));
  EXPECT_EQ(TRUE, used_default);
}

TEST_F(TextConversionTest, InvalidLegacyBytesBecomeReplacement) {
  // The page matters here: under 1252 the byte 0x81 is a complete character, while under 936 it
  // begins a two-byte one.
  ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(936));
  // A lead byte with no trail byte after it.
  EXPECT_EQ(WIDE("a\uFFFD"), ToWide(CP_ACP, "a\x81"));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "a\x81", 2, nullptr, 0));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
}

TEST_F(TextConversionTest, LegacyConversionsRunOnManyThreadsAtOnce) {
  ASSERT_EQ(TRUE, SetAnsiCodePageForTesting(936));
  const Wide wide = WIDE("\u4E2D\u6587 policy \u6587\u4E2D");
  // The reference result is made on this thread before the others start, and they only read it.
  const std::string bytes = ToNarrow(CP_ACP, wide);
  ASSERT_FALSE(bytes.empty());
  // One counter for each thread, so the increments need no lock.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < mismatches.size(); ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (ToNarrow(CP_ACP, wide) != bytes || ToWide(CP_ACP, bytes) != wide) ++mismatches[t];
      }
    });
  }
  // All threads must end before the counters are read, and before the locals they refer to go
  // away.
  for (std::thread& thread : threads) thread.join();
  for (const int count : mismatches) EXPECT_EQ(0, count);
}

}  // namespace
