// The word-at-a-time tests agree with the same test made lane by lane, for bytes and for UTF-16
// code units, whatever stands in the other lanes; the UTF-8 check ends where the text stops
// being well-formed or holds a zero byte.
#include "platform/ascii_words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/utf8_sequence.h"
#include "platform/win_api.h"

namespace {

using edr_platform::AsciiRunClass;
using edr_platform::CopyAsciiRun;
using edr_platform::HasLane;
using edr_platform::HasZeroLane;
using edr_platform::IsAsciiWord;
using edr_platform::IsNonZeroAsciiWord;
using edr_platform::IsNonZeroAsciiWordWithout;
using edr_platform::kUnitsPerWord;
using edr_platform::LaneValue;
using edr_platform::LoadWord;
using edr_platform::WellFormedUtf8Length;

template <typename Unit>
struct Lanes {
  Unit units[kUnitsPerWord<Unit>];
  uint64_t Word() const { return LoadWord(units); }
};

// Every value of a lane, in every position, beside neighbours of every kind.
template <typename Unit>
void CheckEveryLane(uint64_t last_value, Unit looked_for) {
  const uint64_t neighbours[] = {0x00, 0x01, 0x26, 0x41, 0x7F, 0x80, last_value};
  constexpr size_t kCount = kUnitsPerWord<Unit>;
  for (uint64_t value = 0; value <= last_value; ++value) {
    for (size_t position = 0; position < kCount; ++position) {
      for (const uint64_t neighbour : neighbours) {
        Lanes<Unit> lanes;
        for (size_t k = 0; k < kCount; ++k) {
          lanes.units[k] = static_cast<Unit>(k == position ? value : neighbour);
        }
        bool ascii = true;
        bool zero = false;
        size_t holding = 0;
        for (const Unit unit : lanes.units) {
          const uint64_t lane = LaneValue(unit);
          ascii = ascii && lane < 0x80;
          zero = zero || lane == 0;
          holding += unit == looked_for;
        }
        const uint64_t word = lanes.Word();
        ASSERT_EQ(IsAsciiWord<Unit>(word), ascii) << value << " at " << position;
        ASSERT_EQ(HasZeroLane<Unit>(word), zero) << value << " at " << position;
        ASSERT_EQ(HasLane(word, looked_for), holding > 0) << value << " at " << position;
        if (sizeof(Unit) == 1) {
          ASSERT_EQ(IsNonZeroAsciiWord(word), ascii && !zero) << value << " at " << position;
          ASSERT_EQ(IsNonZeroAsciiWordWithout(word, static_cast<char>(looked_for)),
                    ascii && !zero && holding == 0)
              << value << " at " << position;
        }
      }
    }
  }
}

TEST(AsciiWords, TellEveryByteInEveryPositionAsTheByteAloneWould) {
  CheckEveryLane<char>(0xFF, '&');
}

TEST(AsciiWords, TellEveryCodeUnitInEveryPositionAsTheUnitAloneWould) {
  CheckEveryLane<WCHAR>(0xFFFF, static_cast<WCHAR>('\''));
}

// A run copied as the classes of the conversions and the escaping have it, against the same
// run taken unit by unit: texts of every length up to five steps of eight, with a unit of
// each kind (in the class or not, zero, beyond ASCII, a surrogate) at every position, into
// exactly the room the copy may take, with guard bytes after it.
template <typename Class>
void CheckRunsOfEveryLengthAndStop(const std::vector<WCHAR>& stops) {
  for (size_t size = 0; size <= 40; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (const WCHAR stop : stops) {
        std::vector<WCHAR> text(size, WCHAR{'a'});
        if (at < size) text[at] = stop;
        size_t expected = 0;
        while (expected < size && Class::Holds(text[expected])) ++expected;
        std::vector<char> room(size + 8, '#');
        const size_t copied = CopyAsciiRun<Class>(text.data(), size, room.data());
        ASSERT_EQ(copied, expected) << "size " << size << ", unit " << stop << " at " << at;
        for (size_t k = 0; k < copied; ++k) ASSERT_EQ(room[k], static_cast<char>(text[k]));
        ASSERT_EQ(std::string(room.begin() + static_cast<ptrdiff_t>(size), room.end()),
                  std::string(8, '#'))
            << "written past the room: size " << size << ", unit " << stop << " at " << at;
      }
    }
  }
}

const std::vector<WCHAR> kStops = {0x00,  0x01,  0x1F,   0x20,   '"',    '&',    '\'',
                                   '<',   '>',   '=',    0x7F,   0x80,   0xFF,   0x100,
                                   0x7FF, 0x800, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xFFFF};

TEST(AsciiRuns, CopyAsUnitByUnitForEveryLengthAndStop) {
  CheckRunsOfEveryLengthAndStop<AsciiRunClass<0>>(kStops);
  CheckRunsOfEveryLengthAndStop<AsciiRunClass<0, '\''>>(kStops);
  CheckRunsOfEveryLengthAndStop<AsciiRunClass<0x20, '"', '&', '\'', '<', '>'>>(kStops);
}

// Every code unit in every lane of a step of sixteen, eight and four, for the class that excludes
// the most.
TEST(AsciiRuns, StopAtEveryCodeUnitInEveryLane) {
  using PlainXml = AsciiRunClass<0x20, '"', '&', '\'', '<', '>'>;
  for (const size_t size : {size_t{4}, size_t{8}, size_t{11}, size_t{16}, size_t{19}}) {
    for (size_t at = 0; at < size; ++at) {
      for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        std::vector<WCHAR> text(size, WCHAR{'p'});
        text[at] = static_cast<WCHAR>(unit);
        std::vector<char> room(size);
        const size_t expected = PlainXml::Holds(unit) ? size : at;
        ASSERT_EQ(CopyAsciiRun<PlainXml>(text.data(), size, room.data()), expected)
            << unit << " at " << at << " of " << size;
      }
    }
  }
}

struct Utf8Case {
  const char* name;
  std::string text;
  size_t length;  // WellFormedUtf8Length
};

class WellFormedUtf8LengthTest : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WellFormedUtf8LengthTest, EndsAtTheFirstIllFormedSequenceOrZeroByte) {
  const std::string& text = GetParam().text;
  EXPECT_EQ(WellFormedUtf8Length(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
            GetParam().length);
}

const std::string kEight = "plcId=\"a";  // one word of ASCII

INSTANTIATE_TEST_SUITE_P(
    Cases, WellFormedUtf8LengthTest,
    ::testing::Values(Utf8Case{"Empty", "", 0}, Utf8Case{"AsciiWords", kEight + kEight + "abc", 19},
                      Utf8Case{"EveryLength",
                               kEight + "\x7F\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                               22},
                      Utf8Case{"ZeroInAWord", kEight + std::string("abc\0defgh", 9), 11},
                      Utf8Case{"ZeroAfterAnother", std::string("\xC3\xA4\0x", 4), 2},
                      Utf8Case{"Overlong", kEight + "ab\xC0\x80", 10},
                      Utf8Case{"OverlongOfThree", kEight + "\xE0\x9F\xBF", 8},
                      Utf8Case{"Surrogate", kEight + "a\xED\xA0\x80", 9},
                      Utf8Case{"AboveU10FFFF", "\xF4\x90\x80\x80", 0},
                      Utf8Case{"LoneTrailByte", kEight + kEight + "\x80", 16},
                      Utf8Case{"CutShortAtTheEnd", kEight + "\xF0\x9F\x98", 8},
                      Utf8Case{"CutShortByAscii", "\xE6\x96z" + kEight, 0}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

}  // namespace
