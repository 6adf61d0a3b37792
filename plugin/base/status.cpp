#include "plugin/base/status.h"

Status Status::SystemFailure(const WCHAR* step, uint32_t error) {
  Status failure(StatusCode::kIoError,
                 FormatWide(WIDE("%s failed, error %u"), step, static_cast<unsigned>(error)));
  failure.systemError_ = error;
  return failure;
}

const WCHAR* Status::reason() const noexcept {
  if (!reason_.empty()) return reason_.c_str();
  if (code_ == StatusCode::kOutOfMemory) return WIDE("out of memory");
  return WIDE("");
}
