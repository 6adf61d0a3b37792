// UTF-8 that the XML subset reader has found well-formed, to UTF-16: what Utf8ToWide gives for
// it, without a zero-terminated copy and the platform's two passes. For the parameter's own
// sources only; nothing here checks the bytes.
#ifndef EDR_AGENT_PARAM_WELL_FORMED_UTF8_H_
#define EDR_AGENT_PARAM_WELL_FORMED_UTF8_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/wide_string.h"

namespace edr_param {

// The UTF-16 code units that `text` needs: one per sequence, two for one of four bytes.
inline size_t WideLengthOfWellFormedUtf8(std::string_view text) {
  size_t length = 0;
  for (const char byte : text) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if ((c & 0xC0) != 0x80) ++length;  // a lead byte or ASCII
    if (c >= 0xF0) ++length;           // a surrogate pair
  }
  return length;
}

// Writes the UTF-16 of `text` at `target`, which has room for WideLengthOfWellFormedUtf8
// code units; gives the end of what it wrote. No terminator.
inline WCHAR* DecodeWellFormedUtf8(std::string_view text, WCHAR* target) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p != end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      *target++ = static_cast<WCHAR>(lead);
      ++p;
      continue;
    }
    uint32_t code;
    if (lead < 0xE0) {
      code = ((lead & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      p += 2;
    } else if (lead < 0xF0) {
      code = ((lead & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      p += 3;
    } else {
      code =
          ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      p += 4;
    }
    if (code < 0x10000) {
      *target++ = static_cast<WCHAR>(code);
    } else {
      code -= 0x10000;
      *target++ = static_cast<WCHAR>(0xD800 + (code >> 10));
      *target++ = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    }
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
