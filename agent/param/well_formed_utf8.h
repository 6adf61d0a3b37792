// UTF-8 that the XML subset reader has found well-formed, to UTF-16: what Utf8ToWide gives for
// it, without a zero-terminated copy and the platform's two passes. For the parameter's own
// sources only; nothing here checks the bytes.
#ifndef EDR_AGENT_PARAM_WELL_FORMED_UTF8_H_
#define EDR_AGENT_PARAM_WELL_FORMED_UTF8_H_

#include <cstddef>
#include <string_view>

#include "platform/utf8_sequence.h"
#include "text/wide_string.h"

namespace edr_param {

inline const unsigned char* BytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The UTF-16 code units that `text` needs.
inline size_t WideLengthOfWellFormedUtf8(std::string_view text) {
  return edr_platform::Utf16LengthOfWellFormedUtf8(BytesOf(text), text.size());
}

// Writes the UTF-16 of `text` at `target`, which has room for WideLengthOfWellFormedUtf8
// code units; gives the end of what it wrote. No terminator.
inline WCHAR* DecodeWellFormedUtf8(std::string_view text, WCHAR* target) {
  const unsigned char* p = BytesOf(text);
  const unsigned char* const end = p + text.size();
  while (p != end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      *target++ = static_cast<WCHAR>(lead);
      ++p;
      continue;
    }
    const edr_platform::Utf8Sequence character = edr_platform::ReadWellFormedUtf8Sequence(p);
    target = edr_platform::WriteUtf16(character.code_point, target);
    p += character.size;
  }
  return target;
}

inline WideString WideFromWellFormedUtf8(std::string_view text) {
  WideString wide(WideLengthOfWellFormedUtf8(text), static_cast<WCHAR>(0));
  DecodeWellFormedUtf8(text, &wide[0]);
  return wide;
}

}  // namespace edr_param

#endif  // EDR_AGENT_PARAM_WELL_FORMED_UTF8_H_
