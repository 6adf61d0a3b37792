// UTF-8 <-> UTF-16, as Windows converts them: the one codec of the layer, used by the text
// conversions and by the paths and names the layer hands to the system.
#ifndef EDR_PLATFORM_POSIX_UTF_CODEC_H_
#define EDR_PLATFORM_POSIX_UTF_CODEC_H_

#include <cstddef>
#include <string>

#include "platform/utf8_sequence.h"

namespace edr_platform {

// Appends the UTF-16 form of `text`. Each maximal ill-formed subsequence becomes one U+FFFD;
// with `strict` the first one fails the conversion instead (false).
bool DecodeUtf8(const unsigned char* text, size_t length, bool strict, std::u16string* out);

// Appends the UTF-8 form of `text`; an unpaired surrogate becomes U+FFFD (EF BF BD).
void EncodeUtf8(const char16_t* text, size_t length, std::string* out);

// True when `text` holds a surrogate without its partner.
bool HasUnpairedSurrogate(const char16_t* text, size_t length);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_UTF_CODEC_H_
