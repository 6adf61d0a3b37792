#include "tests/support/crafted_dns_rules.h"

#include <cstdio>
#include <cstring>

#include "text/ascii_case.h"

namespace edr_test {
namespace {

constexpr uint64_t kStart = 0x243F6A8885A308D3ull;
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

uint64_t MixWord(uint64_t hash, uint64_t word) {
  hash = (hash ^ word) * kMultiplier;
  return hash ^ (hash >> 29);
}

// The inverse of an odd number modulo 2^64, by Newton's steps: each doubles the bits that are
// right, and an odd k is its own inverse modulo 8.
constexpr uint64_t InverseOf(uint64_t k) {
  uint64_t x = k;
  for (int i = 0; i < 5; ++i) x *= 2 - k * x;
  return x;
}
constexpr uint64_t kInverse = InverseOf(kMultiplier);
static_assert(kMultiplier * kInverse == 1, "the multiplier's inverse");

// The word that MixWord takes from `from` to `to`: both of its steps undone.
uint64_t WordBetween(uint64_t from, uint64_t to) {
  const uint64_t product = to ^ (to >> 29) ^ (to >> 58);
  return (product * kInverse) ^ from;
}

// A field's words as the old mix took them: the folded units four at a time, then the last
// units with the length in the top unit.
uint64_t MixField(uint64_t hash, const WCHAR* units, size_t size) {
  size_t n = 0;
  for (; n + 4 <= size; n += 4) {
    uint64_t word = 0;
    for (int i = 3; i >= 0; --i) word = (word << 16) | static_cast<uint16_t>(units[n + i]);
    hash = MixWord(hash, FoldAsciiCaseOfFour(word));
  }
  uint64_t tail = 0;
  for (int shift = 0; n < size; ++n, shift += 16) {
    tail |= static_cast<uint64_t>(static_cast<uint16_t>(units[n])) << shift;
  }
  return MixWord(hash, FoldAsciiCaseOfFour(tail) | (static_cast<uint64_t>(size & 0xFFFF) << 48));
}

}  // namespace

bool IsPlainNameUnit(uint16_t unit) {
  if (unit > 0x20 && unit < 0x7F) return unit < 'A' || unit > 'Z';
  return (unit >= 0xA0 && unit < 0xD800) || (unit >= 0xE000 && unit <= 0xFFFD);
}

uint64_t OldRecordMix(const void* record, const RecordLayout& layout) {
  uint64_t hash = kStart;
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldText& text = FieldOf(record, layout.fields[i]);
    hash = MixField(hash, text.c_str(), text.size());
  }
  return hash ^ (hash >> 32);
}

std::vector<DnsRule> CraftedDnsRules(size_t count) {
  // DnsType comes first in the record: its 8 digits are two words and a tail. The state after
  // the name's one word is the same for every rule; the name's tail (its length) and the
  // later fields then take every rule on alike.
  constexpr uint64_t kTarget = 0x0123456789ABCDEFull;
  std::vector<DnsRule> rules;
  rules.reserve(count);
  for (unsigned number = 0; rules.size() < count && number < 100000000u; ++number) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08u", number);
    DnsRule rule;
    rule.type.assign(digits, digits + 8);
    const uint64_t state = MixField(kStart, rule.type.c_str(), rule.type.size());
    const uint64_t word = WordBetween(state, kTarget);
    bool plain = true;
    for (int i = 0; i < 4; ++i) {
      const uint16_t unit = static_cast<uint16_t>(word >> (16 * i));
      plain = plain && IsPlainNameUnit(unit);
      rule.name.push_back(static_cast<WCHAR>(unit));
    }
    if (plain) rules.push_back(std::move(rule));  // else another number
  }
  return rules;
}

}  // namespace edr_test
