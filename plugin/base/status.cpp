/*
 * Yields a status's stored reason, else fixed text needing no allocation.
 */
#include "plugin/base/status.h"

const WCHAR* Status::reason() const noexcept {
  if (!reason_.empty()) return reason_.c_str();
  if (code_ == StatusCode::kOutOfMemory) return WIDE("out of memory");
  return WIDE("");
}
