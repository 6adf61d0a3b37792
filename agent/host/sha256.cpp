#include "agent/host/sha256.h"

#include <cstdint>

// The digest comes from a library: OpenSSL's libcrypto on POSIX, which takes the processor's
// SHA instructions where it has them, and libmd, cross-built as the other libraries are, on
// Windows.
#ifdef _WIN32
#include <sha2.h>
#else
#include <openssl/evp.h>
#endif

std::string Sha256Hex(const std::string& bytes) {
#ifdef _WIN32
  // libmd writes the digest as lower-case hex with a terminating zero.
  char hex[SHA256_DIGEST_STRING_LENGTH];
  SHA256Data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), hex);
  return std::string(hex, SHA256_DIGEST_STRING_LENGTH - 1);
#else
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return std::string();  // no digest to be had: the summary shows none
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size_t{2} * length);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
#endif
}
