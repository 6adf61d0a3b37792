// The plug-in's status: what each kind keeps, and the reason a log line takes from it.
#include "plugin/base/status.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Builds a status of each kind and checks that its code, ok() and reason agree, then that a move
// carries code and reason along. Narrow cuts each wide unit to one byte, so it suits only ASCII
// reasons, and it reads through the pointer at once, so reason() must give an empty string, not
// null, for an ok status.
std::string Narrow(const WCHAR* text) {
  std::string narrow;
  for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

TEST(StatusTest, EachKindKeepsItsCodeAndReason) {
  struct Case {
    Status status;
    StatusCode code;
    const char* reason;
  };
  Case cases[] = {
      {Status(), StatusCode::kOk, ""},
      {Status::Ok(), StatusCode::kOk, ""},
      {Status::OutOfMemory(), StatusCode::kOutOfMemory, "out of memory"},
      {Status::IoError(WIDE("writing the text failed, error 28")), StatusCode::kIoError,
       "writing the text failed, error 28"},
      {Status::Refused(WIDE("A folder takes its place")), StatusCode::kRefused,
       "A folder takes its place"},
      {Status::Unavailable(WIDE("another writer has held it for 60000 ms")),
       StatusCode::kUnavailable, "another writer has held it for 60000 ms"},
      {Status::Unexpected(WIDE("the disk is gone")), StatusCode::kUnexpected, "the disk is gone"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status.code(), c.code) << c.reason;
    EXPECT_EQ(c.status.ok(), c.code == StatusCode::kOk) << c.reason;
    EXPECT_EQ(Narrow(c.status.reason()), c.reason);
  }
}

TEST(StatusTest, ASystemFailureNamesItsStepAndKeepsTheError) {
  const Status failure = Status::SystemFailure(WIDE("replacing the file"), 32);
  EXPECT_EQ(failure.code(), StatusCode::kIoError);
  EXPECT_EQ(Narrow(failure.reason()), "replacing the file failed, error 32");
  EXPECT_EQ(failure.system_error(), 32u);
  EXPECT_EQ(Status::IoError(WIDE("replacing the file failed, error 32")).system_error(), 0u);
}

TEST(StatusTest, AMovedFailureKeepsItsReason) {
  Status failure = Status::IoError(WIDE("flushing the temporary file failed, error 5"));
  // Only the target is checked; nothing here relies on what the source holds after the move.
  const Status moved = std::move(failure);
  EXPECT_EQ(moved.code(), StatusCode::kIoError);
  EXPECT_EQ(Narrow(moved.reason()), "flushing the temporary file failed, error 5");
}

}  // namespace
