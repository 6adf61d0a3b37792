// Comparison without regard to the case of ASCII letters; every other code unit must match.
#ifndef EDR_TEXT_ASCII_CASE_H_
#define EDR_TEXT_ASCII_CASE_H_

#include <cstdint>

#include "text/wide_string.h"

inline WCHAR FoldAsciiCase(WCHAR c) {
  return (c >= WIDE('A') && c <= WIDE('Z')) ? static_cast<WCHAR>(c + (WIDE('a') - WIDE('A'))) : c;
}

// Equal texts up to their terminators, looking at no more than `limit` characters.
inline bool EqualIgnoringAsciiCase(const WCHAR* a, const WCHAR* b,
                                   size_t limit = static_cast<size_t>(-1)) {
  for (size_t i = 0; i < limit; ++i) {
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
    if (a[i] == 0) return true;
  }
  return true;
}

// Four 16-bit code units held in one word, each folded as FoldAsciiCase folds it, all at once:
// per unit, bit 15 of (its low 15 bits + 0x8000 - c) tells whether it is at least c, and no
// sum carries into the next unit.
inline uint64_t FoldAsciiCaseOfFour(uint64_t units) {
  constexpr uint64_t kHighBits = 0x8000800080008000ull;
  const uint64_t low_bits = units & ~kHighBits;
  const uint64_t at_least_upper_a = low_bits + 0x7FBF7FBF7FBF7FBFull;  // 0x8000 - 'A'
  const uint64_t past_upper_z = low_bits + 0x7FA57FA57FA57FA5ull;      // 0x8000 - ('Z' + 1)
  const uint64_t upper = at_least_upper_a & ~past_upper_z & ~units & kHighBits;
  return units | (upper >> 10);  // bit 15 to bit 5: 'A' + 0x20 is 'a'
}

#endif  // EDR_TEXT_ASCII_CASE_H_
