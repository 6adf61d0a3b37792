/*
 * Turns an object name into a file-name component by escaping bytes outside a small set, then
 * shortens a long result with a hash of the unescaped name.
 */
#include "platform/posix/object_names.h"

#include <cstdint>
#include <cstdio>

namespace edr_platform {
namespace {

// NAME_MAX is 255; a prefix and a hash of a long name fit in what is left.
constexpr size_t kMaxEncodedLength = 200;

uint64_t Fnv1a(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (const char byte : text) {
    // Without the cast a negative char would sign-extend and flip the hash's upper bits.
    hash ^= static_cast<uint8_t>(byte);
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string EncodeObjectName(const std::string& utf8_name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char byte : utf8_name) {
    const auto value = static_cast<uint8_t>(byte);
    // '%' itself is escaped, which keeps escapes unambiguous; "a/b" becomes "a%2Fb".
    const bool plain = (value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') ||
                       (value >= 'a' && value <= 'z') || value == '_' || value == '-' ||
                       value == '.';
    if (plain) {
      encoded.push_back(byte);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[value >> 4]);
      encoded.push_back(kHex[value & 0x0F]);
    }
  }
  if (encoded.size() > kMaxEncodedLength) {
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(Fnv1a(utf8_name)));
    // 183 characters, '~' and 16 digits make 200; a '~' in a name becomes %7E, so no unshortened
    // result contains one.
    encoded.resize(kMaxEncodedLength - 17);
    encoded += '~';
    encoded += hash;
  }
  return encoded;
}

}  // namespace edr_platform
