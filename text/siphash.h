// SipHash (Aumasson and Bernstein, 2012): a keyed hash that no one without the key can steer,
// so that inputs meant to collide cannot be computed. c compression rounds per 8-byte block,
// d finalization rounds: SipHash-2-4 is the published PRF, SipHash-1-3 the lighter form that
// hash tables use.
#ifndef EDR_TEXT_SIPHASH_H_
#define EDR_TEXT_SIPHASH_H_

#include <cstddef>
#include <cstdint>

struct SipKey {
  uint64_t k0;  // the key's first 8 bytes, read little-endian
  uint64_t k1;  // its last 8
};

template <int kCompressionRounds, int kFinalizationRounds>
class SipHasher {
 public:
  explicit SipHasher(const SipKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575ull),
        v1_(key.k1 ^ 0x646f72616e646f6dull),
        v2_(key.k0 ^ 0x6c7967656e657261ull),
        v3_(key.k1 ^ 0x7465646279746573ull) {}

  // One message block: 8 bytes read as a little-endian number.
  void AddBlock(uint64_t block) {
    v3_ ^= block;
    for (int i = 0; i < kCompressionRounds; ++i) Round();
    v0_ ^= block;
  }

  // The hash of the blocks added. The last block must mark where the message ends (SipHash's
  // byte form puts the length in its top byte), or the message must delimit itself.
  uint64_t Finish() {
    v2_ ^= 0xff;
    for (int i = 0; i < kFinalizationRounds; ++i) Round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

  void Round() {
    v0_ += v1_;
    v1_ = Rotate(v1_, 13);
    v1_ ^= v0_;
    v0_ = Rotate(v0_, 32);
    v2_ += v3_;
    v3_ = Rotate(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = Rotate(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = Rotate(v1_, 17);
    v1_ ^= v2_;
    v2_ = Rotate(v2_, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
};

using SipHasher13 = SipHasher<1, 3>;
using SipHasher24 = SipHasher<2, 4>;

// SipHash of `size` bytes in its own byte form: whole blocks, then the last bytes with the
// length (mod 256) in the top byte.
template <typename Hasher>
uint64_t SipHashBytes(const SipKey& key, const void* data, size_t size) {
  const unsigned char* const bytes = static_cast<const unsigned char*>(data);
  Hasher hasher(key);
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    uint64_t block = 0;
    for (int i = 7; i >= 0; --i) block = (block << 8) | bytes[n + static_cast<size_t>(i)];
    hasher.AddBlock(block);
  }
  uint64_t last = static_cast<uint64_t>(size & 0xff) << 56;
  for (int shift = 0; n < size; ++n, shift += 8) last |= static_cast<uint64_t>(bytes[n]) << shift;
  hasher.AddBlock(last);
  return hasher.Finish();
}

#endif  // EDR_TEXT_SIPHASH_H_
