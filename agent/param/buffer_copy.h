// Copying a value into a caller's buffer whole, as the host's attribute operation does it;
// a copy cut to fit is CopyWideToField (text/text_convert.h).
#ifndef EDR_AGENT_PARAM_BUFFER_COPY_H_
#define EDR_AGENT_PARAM_BUFFER_COPY_H_

#include <cstdint>
#include <limits>

#include "text/wide_string.h"

namespace edr_param {

// The length as the interfaces report it; a value longer than 32 bits can count never
// comes from a policy, but it must not wrap round to a small number.
inline uint32_t ReportedLength(size_t length) {
  constexpr size_t kMax = std::numeric_limits<uint32_t>::max() - 1;
  return static_cast<uint32_t>(length > kMax ? kMax : length);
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
