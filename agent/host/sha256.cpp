/*
 * Computes the SHA-256 digest of a byte string held whole in memory, on one of two paths that give
 * the same text. Sha256Hex tests the processor once and keeps the answer for later calls. On the
 * fast path HashWithShaInstructions sends the full 64-byte blocks through HashBlocks, then a
 * padded tail, with one eight-word state array carried from the first call to the second.
 * HashBlocks is compiled for SHA and SSE instructions, so it must not run before that test has
 * passed.
 */
#include "agent/host/sha256.h"

#include <sha2.h>

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define EDR_HOST_SHA_INSTRUCTIONS 1
#endif

namespace {

#ifdef EDR_HOST_SHA_INSTRUCTIONS

// The processor's SHA instructions hash a local file of some megabytes several times faster
// than libmd's portable code; where the processor lacks them, libmd hashes.
bool HasShaInstructions() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  // The second CPUID call overwrites all four registers, so the SSE answers are taken out of ecx
  // before it.
  const bool sse41 = (ecx & bit_SSE4_1) != 0, ssse3 = (ecx & bit_SSSE3) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  return sse41 && ssse3 && (ebx & (1u << 29)) != 0;
}

// Aligned to 16 bytes because HashBlocks reads four constants at a time with _mm_load_si128, which
// faults on an unaligned address.
alignas(16) const uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Hashes whole 64-byte blocks into `state` (the eight words in their usual order).
__attribute__((target("sha,sse4.1,ssse3"))) void HashBlocks(uint32_t state[8], const uint8_t* data,
                                                            size_t blocks) {
  // SHA-256 takes its message words big-endian, so the bytes of each 32-bit lane are reversed: 61
  // 62 63 80 in memory becomes the word 0x61626380.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i words[4];
    for (size_t i = 0; i < 4; ++i) {
      words[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)),
                                  byte_swap);
    }
    // Sixteen groups of four rounds. `words` is a ring of the last sixteen schedule words: from
    // group 4 on, words[group & 3] holds the oldest four and is overwritten with the new four.
    // Group 4 thus turns W0 to W3 into W16 to W19.
    for (int group = 0; group < 16; ++group) {
      if (group >= 4) {
        // W[t] from W[t-16], W[t-15], W[t-7] and W[t-2], four at a time.
        __m128i next = _mm_sha256msg1_epu32(words[group & 3], words[(group + 1) & 3]);
        // The W[t-7] terms straddle two vectors: in group 4 the shift by one word picks W9 to W12
        // out of W8 to W15.
        next =
            _mm_add_epi32(next, _mm_alignr_epi8(words[(group + 3) & 3], words[(group + 2) & 3], 4));
        words[group & 3] = _mm_sha256msg2_epu32(next, words[(group + 3) & 3]);
      }
      __m128i message =
          _mm_add_epi32(words[group & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(
                                              &kRoundConstants[static_cast<size_t>(group) * 4])));
      // Each instruction does two rounds with the low two message words and returns the new ABEF,
      // while the old ABEF becomes the new CDGH. The variables therefore swap roles, and the
      // second call puts the names right again.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

std::string HashWithShaInstructions(const std::string& bytes) {
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const uint8_t* const data = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t whole = bytes.size() / 64;
  HashBlocks(state, data, whole);
  // The rest, the 0x80 byte, zeros and the length in bits, in one or two blocks.
  uint8_t tail[128] = {};
  const size_t rest = bytes.size() - whole * 64;
  std::copy_n(data + whole * 64, rest, tail);
  tail[rest] = 0x80;
  // The 0x80 byte and the eight length bytes must fit behind the rest: 55 bytes give 55 + 1 + 8 =
  // 64, one block, while 56 would need 65 and so take two.
  const size_t tail_size = rest < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // The length is stored big-endian at the very end; a 3-byte input has 24 bits, so its last byte
  // is 0x18.
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  HashBlocks(state, tail, tail_size / 64);
  static const char kHex[] = "0123456789abcdef";
  std::string hex(64, '0');
  for (size_t i = 0; i < 32; ++i) {
    // Each state word is written from its highest byte down, whatever the byte order of the
    // machine.
    const uint8_t byte = static_cast<uint8_t>(state[i / 4] >> (24 - 8 * (i % 4)));
    hex[2 * i] = kHex[byte >> 4];
    hex[2 * i + 1] = kHex[byte & 0xF];
  }
  return hex;
}

#endif  // EDR_HOST_SHA_INSTRUCTIONS

}  // namespace

std::string Sha256Hex(const std::string& bytes) {
#ifdef EDR_HOST_SHA_INSTRUCTIONS
  static const bool has_instructions = HasShaInstructions();
  if (has_instructions) return HashWithShaInstructions(bytes);
#endif
  // libmd writes the digest as lower-case hex with a terminating zero.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hex);
  return std::string(hex, SHA256_DIGEST_STRING_LENGTH - 1);
}
