// The result of the plug-in's own operations: ok, or a failure with its kind and its reason in
// words, so that the line that reports a failure can say why. The operations that the host,
// the store library or the exports see keep their own results (0 and 1, bool) and translate
// from this one where they are called.
#ifndef EDR_PLUGIN_BASE_STATUS_H_
#define EDR_PLUGIN_BASE_STATUS_H_

#include <cstdint>
#include <utility>

#include "text/wide_string.h"

enum class StatusCode {
  kOk,
  kOutOfMemory,  // memory for the operation could not be had
  kIoError,      // a call of the system failed; the reason names the step and its error
  kRefused,      // the input or what stands in the way cannot be used (nothing was changed)
  kUnavailable,  // something the operation needs is held or missing for now
  // An exception of another kind than std::bad_alloc stopped the operation: no failure that
  // it foresees, so it is told as what it is (its reason is the exception's own text).
  kUnexpected,
};

// Cheap when ok: no text is held, and an ok status is made and moved without allocating.
class [[nodiscard]] Status {
 public:
  Status() noexcept = default;

  static Status Ok() noexcept { return Status(); }
  // No text is allocated for it: the one failure that must not need memory to be told.
  static Status OutOfMemory() noexcept { return Status(StatusCode::kOutOfMemory, WideString()); }
  static Status IoError(WideString reason) {
    return Status(StatusCode::kIoError, std::move(reason));
  }
  // A call of the system that failed: kIoError, "<step> failed, error <error>", with the
  // system's error kept for a line that gives it by itself.
  static Status SystemFailure(const WCHAR* step, uint32_t error);
  static Status Refused(WideString reason) {
    return Status(StatusCode::kRefused, std::move(reason));
  }
  static Status Unavailable(WideString reason) {
    return Status(StatusCode::kUnavailable, std::move(reason));
  }
  static Status Unexpected(WideString reason) {
    return Status(StatusCode::kUnexpected, std::move(reason));
  }

  bool ok() const noexcept { return code_ == StatusCode::kOk; }
  StatusCode code() const noexcept { return code_; }
  // The reason in words, as a log line takes it: "" when ok, "out of memory" for kOutOfMemory,
  // otherwise the text the failure was made with. Lives as long as the status.
  const WCHAR* reason() const noexcept;
  // The system's error of a SystemFailure; 0 for every other status.
  uint32_t system_error() const noexcept { return systemError_; }

 private:
  Status(StatusCode code, WideString reason) noexcept : code_(code), reason_(std::move(reason)) {}

  StatusCode code_ = StatusCode::kOk;
  WideString reason_;
  uint32_t systemError_ = 0;
};

#endif  // EDR_PLUGIN_BASE_STATUS_H_
