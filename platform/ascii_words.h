// Text read one 64-bit word at a time: eight bytes of UTF-8, or four UTF-16 code units, each
// unit a lane of the word; and runs of UTF-16 ASCII copied to bytes, sixteen bytes of units at
// a time where the processor has SSE2. Most of any policy's text is ASCII, and a word of it is
// passed over, counted or copied at once. Header only, for the layer and for every library
// above it (on Windows, where the layer is kernel32, the plug-in still has it).
#ifndef EDR_PLATFORM_ASCII_WORDS_H_
#define EDR_PLATFORM_ASCII_WORDS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edr_platform {

// The units of text in one word.
template <typename Unit>
constexpr size_t kUnitsPerWord = sizeof(uint64_t) / sizeof(Unit);

// The word of kUnitsPerWord units at `text`, which need not be aligned. The order of its lanes
// is the machine's; nothing below depends on it.
template <typename Unit>
uint64_t LoadWord(const Unit* text) {
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

// `value` in every lane.
template <typename Unit>
constexpr uint64_t EveryLane(uint64_t value) {
  constexpr uint64_t kLaneMax = (uint64_t{1} << (8 * sizeof(Unit))) - 1;
  return (~uint64_t{0} / kLaneMax) * value;
}

// A unit as the lane holds it: a char above 0x7F is no negative number there.
template <typename Unit>
constexpr uint64_t LaneValue(Unit unit) {
  return static_cast<uint64_t>(static_cast<std::make_unsigned_t<Unit>>(unit));
}

// The top bit of every lane.
template <typename Unit>
constexpr uint64_t kLaneTopBits = EveryLane<Unit>(uint64_t{1} << (8 * sizeof(Unit) - 1));

// True when every lane holds an ASCII character (zero included).
template <typename Unit>
bool IsAsciiWord(uint64_t word) {
  constexpr uint64_t kNonAsciiBits =
      EveryLane<Unit>(((uint64_t{1} << (8 * sizeof(Unit))) - 1) & ~uint64_t{0x7F});
  return (word & kNonAsciiBits) == 0;
}

// True when some lane is zero. Cheaper than LanesHolding, and it says only whether.
template <typename Unit>
bool HasZeroLane(uint64_t word) {
  return ((word - EveryLane<Unit>(1)) & ~word & kLaneTopBits<Unit>) != 0;
}

// True when some lane holds `unit`.
template <typename Unit>
bool HasLane(uint64_t word, Unit unit) {
  return HasZeroLane<Unit>(word ^ EveryLane<Unit>(LaneValue(unit)));
}

// True when every byte of the word is an ASCII character other than zero: the bytes that a
// check of UTF-8 up to its terminator passes over.
inline bool IsNonZeroAsciiWord(uint64_t word) {
  return ((word | ((word - EveryLane<char>(1)) & ~word)) & kLaneTopBits<char>) == 0;
}

// The same, and no byte is `excluded`.
inline bool IsNonZeroAsciiWordWithout(uint64_t word, char excluded) {
  const uint64_t others = word ^ EveryLane<char>(LaneValue(excluded));
  const uint64_t zero_bytes = (word - EveryLane<char>(1)) & ~word;
  const uint64_t excluded_bytes = (others - EveryLane<char>(1)) & ~others;
  return ((word | zero_bytes | excluded_bytes) & kLaneTopBits<char>) == 0;
}

// The ASCII characters that an output writes as themselves, one byte each: those from
// `kLowest` to 0x7F but the `kExcluded` ones (which the output writes otherwise: escaped,
// doubled). Fixed when compiled, so that each test below is a few instructions.
template <unsigned kLowest, char... kExcluded>
struct AsciiRunClass {
  static constexpr bool Holds(uint32_t unit) {
    return unit >= kLowest && unit < 0x80 && ((unit != LaneValue(kExcluded)) && ...);
  }

  // True when every lane of a word of UTF-16 units is in the class. Once every lane is ASCII,
  // adding 0x80 - kLowest to a lane sets its bit 7 exactly when it is kLowest or more, and
  // carries into no other lane.
  template <typename Unit>
  static bool HoldsWord(uint64_t word) {
    constexpr uint64_t kBit7 = EveryLane<Unit>(0x80);
    return IsAsciiWord<Unit>(word) &&
           (kLowest == 0 || ((word + EveryLane<Unit>(0x80 - kLowest)) & kBit7) == kBit7) &&
           (!HasLane(word, static_cast<Unit>(LaneValue(kExcluded))) && ...);
  }

#if defined(__SSE2__)
  // One bit for each of sixteen bytes (AsciiBytes), set where the byte is in the class. As
  // signed bytes, those of 0x80 and above are below every ASCII character.
  static unsigned HeldBytes(__m128i bytes) {
    __m128i held =
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(static_cast<int>(kLowest) - 1)));
    ((held = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kExcluded)), held)), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(held));
  }
#endif
};

#if defined(__SSE2__)
// `kStep` (4, 8 or 16) UTF-16 units at `text` as the first bytes of a vector: an ASCII unit as
// its byte, any other as a byte of 0x80 or above. The unsigned packing gives 0x80 to 0xFF for
// the units from 0x80 to 0x7FFF but 0 for those from 0x8000 on; the signed packing gives 0x7F
// for the first and 0x80 for the second; ored, neither can pass for ASCII.
template <size_t kStep, typename Unit>
__m128i AsciiBytes(const Unit* text) {
  static_assert(kStep == 4 || kStep == 8 || kStep == 16, "a step fills a vector or part of one");
  const auto* at = reinterpret_cast<const __m128i*>(text);
  const __m128i first = kStep == 4 ? _mm_loadl_epi64(at) : _mm_loadu_si128(at);
  const __m128i second = kStep == 16 ? _mm_loadu_si128(at + 1) : first;
  return _mm_or_si128(_mm_packus_epi16(first, second), _mm_packs_epi16(first, second));
}

template <size_t kStep>
void StoreAsciiBytes(__m128i bytes, char* out) {
  if (kStep == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  } else if (kStep == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    const int first = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &first, sizeof first);
  }
}

// CopyAsciiRun for a text of `kStep` units or more, `kStep` at a step, the last step ending
// where the text ends, over units already copied. The whole steps before the last need no
// test of where the text ends beyond the loop's own.
template <typename Class, size_t kStep, typename Unit>
size_t CopyAsciiSteps(const Unit* text, size_t size, char* out) {
  constexpr unsigned kEveryByte = (1u << kStep) - 1;
  // The units from `i` on that the class holds, up to kStep: all of them when it holds all.
  const auto step = [&](size_t i) {
    const __m128i bytes = AsciiBytes<kStep>(text + i);
    StoreAsciiBytes<kStep>(bytes, out + i);
    const unsigned held = Class::HeldBytes(bytes) & kEveryByte;
    return held == kEveryByte ? kStep : static_cast<size_t>(__builtin_ctz(~held));
  };
  for (size_t i = 0; i + kStep < size; i += kStep) {
    const size_t held = step(i);
    if (held != kStep) return i + held;
  }
  return size - kStep + step(size - kStep);
}
#endif

// Copies the UTF-16 units from `text` on that the class holds, up to the first that it does
// not hold or `size` of them, each as its one byte to `out`, and gives how many it copied.
// The `size` bytes from `out` on are its room: past the bytes it copied it may write anything
// there, for the caller to write over. Sixteen units a step where the processor has SSE2
// (eight or four for a shorter text), else four.
template <typename Class, typename Unit>
size_t CopyAsciiRun(const Unit* text, size_t size, char* out) {
  static_assert(sizeof(Unit) == 2, "UTF-16 code units");
#if defined(__SSE2__)
  if (size >= 16) return CopyAsciiSteps<Class, 16>(text, size, out);
  if (size >= 8) return CopyAsciiSteps<Class, 8>(text, size, out);
  if (size >= 4) return CopyAsciiSteps<Class, 4>(text, size, out);
  size_t i = 0;
#else
  size_t i = 0;
  for (; size - i >= kUnitsPerWord<Unit>; i += kUnitsPerWord<Unit>) {
    if (!Class::template HoldsWord<Unit>(LoadWord(text + i))) break;
    for (size_t k = i; k < i + kUnitsPerWord<Unit>; ++k) out[k] = static_cast<char>(text[k]);
  }
#endif
  for (; i < size && Class::Holds(text[i]); ++i) out[i] = static_cast<char>(text[i]);
  return i;
}

}  // namespace edr_platform

#endif  // EDR_PLATFORM_ASCII_WORDS_H_
