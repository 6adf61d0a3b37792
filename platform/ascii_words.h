// Text read one 64-bit word at a time: eight bytes of UTF-8, or four UTF-16 code units, each
// unit a lane of the word. Most of any policy's text is ASCII, and a word of it is passed
// over, counted or copied at once. Header only, for the layer and for every library above it
// (on Windows, where the layer is kernel32, the plug-in still has it).
#ifndef EDR_PLATFORM_ASCII_WORDS_H_
#define EDR_PLATFORM_ASCII_WORDS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// The top bit of each lane that holds `unit`, the others clear: exact for every lane, so that
// the lanes can be counted.
template <typename Unit>
uint64_t LanesHolding(uint64_t word, Unit unit) {
  constexpr uint64_t kLowBits = ~kLaneTopBits<Unit>;
  const uint64_t differ = word ^ EveryLane<Unit>(LaneValue(unit));
  return ~(((differ & kLowBits) + kLowBits) | differ) & kLaneTopBits<Unit>;
}

// The number of lanes whose top bit is set in `top_bits` (a result of LanesHolding): the bits
// moved down to the lanes' lowest bits, then summed in the top lane.
template <typename Unit>
size_t LaneCount(uint64_t top_bits) {
  constexpr unsigned kLaneBits = 8 * sizeof(Unit);
  return static_cast<size_t>(((top_bits >> (kLaneBits - 1)) * EveryLane<Unit>(1)) >>
                             (64 - kLaneBits));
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

}  // namespace edr_platform

#endif  // EDR_PLATFORM_ASCII_WORDS_H_
