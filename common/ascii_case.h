// Comparison without regard to the case of ASCII letters; every other code unit must match.
#ifndef EDR_COMMON_ASCII_CASE_H_
#define EDR_COMMON_ASCII_CASE_H_

#include "common/wide_string.h"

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

#endif  // EDR_COMMON_ASCII_CASE_H_
