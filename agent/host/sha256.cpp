#include "agent/host/sha256.h"

#include <sha2.h>

#include <cstdint>

std::string Sha256Hex(const std::string& bytes) {
  // libmd writes the digest as lower-case hex with a terminating zero.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hex);
  return std::string(hex, SHA256_DIGEST_STRING_LENGTH - 1);
}
