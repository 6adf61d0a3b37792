// Folding four code units at once agrees with folding each.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint64_t Lane(uint64_t unit, int position) { return unit << (16 * position); }

TEST(FoldAsciiCaseOfFour, FoldsEveryCodeUnitInEveryPositionAsFoldAsciiCase) {
  // Each unit beside neighbours that fold and that do not, so that no lane leaks into the next.
  const uint64_t neighbours[] = {0x0000, 0x0041, 0x005A, 0x7FFF, 0x8041, 0xFFFF};
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const uint64_t folded = static_cast<uint16_t>(FoldAsciiCase(static_cast<WCHAR>(unit)));
    for (int position = 0; position < 4; ++position) {
      for (const uint64_t neighbour : neighbours) {
        uint64_t word = 0;
        uint64_t expected = 0;
        for (int other = 0; other < 4; ++other) {
          if (other == position) continue;
          word |= Lane(neighbour, other);
          expected |=
              Lane(static_cast<uint16_t>(FoldAsciiCase(static_cast<WCHAR>(neighbour))), other);
        }
        word |= Lane(unit, position);
        expected |= Lane(folded, position);
        ASSERT_EQ(FoldAsciiCaseOfFour(word), expected) << std::hex << unit << " at " << position;
      }
    }
  }
}

}  // namespace
