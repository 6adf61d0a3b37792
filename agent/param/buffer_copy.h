// Copying a value into a caller's buffer, the two ways the host's parameter operations do it.
#ifndef EDR_AGENT_PARAM_BUFFER_COPY_H_
#define EDR_AGENT_PARAM_BUFFER_COPY_H_

#include <cstdint>
#include <limits>

#include "plugin/common/wide_string.h"

namespace edr_param {

// The length as the interfaces report it; a value longer than 32 bits can count never
// comes from a policy, but it must not wrap round to a small number.
inline uint32_t ReportedLength(size_t length) {
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max() - 1;
  return static_cast<uint32_t>(length > kMax ? kMax : length);
}

// Copies as much of `value` as fits in `size` characters, always with a terminator. A cut
// between the two halves of a surrogate pair drops the first half as well.
inline void CopyCutToFit(const WideString& value, WCHAR* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return;
  size_t count = value.size() < size ? value.size() : size - 1;
  if (count > 0 && count < value.size() && value[count - 1] >= 0xD800 &&
      value[count - 1] <= 0xDBFF && value[count] >= 0xDC00 && value[count] <= 0xDFFF) {
    --count;
  }
  value.copy(buffer, count);
  buffer[count] = 0;
}

// Copies `value` with its terminator only when the whole of it fits; false otherwise, and
// then the buffer is left as it was.
inline bool CopyWhole(const WideString& value, WCHAR* buffer, uint32_t size) {
  if (buffer == nullptr || value.size() >= size) return false;
  value.copy(buffer, value.size());
  buffer[value.size()] = 0;
  return true;
}

}  // namespace edr_param

#endif  // EDR_AGENT_PARAM_BUFFER_COPY_H_
