// The line of a catch-all block: out of memory in the caller's words, every other failure as
// what it is, one line at 0x80000 each time; as a status, out of memory without a line.
#include "plugin/base/caught_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "tests/support/log_capture.h"

namespace {

using edr_test::LogCapture;

constexpr WCHAR kOutOfMemory[] = WIDE("Not enough memory for the work!");

struct CaughtCase {
  const char* name;
  std::function<void()> fail;
  const WCHAR* line;  // the one line logged, or its start where the library words the rest
  bool whole;
  StatusCode code;  // of the status that the failure becomes
};

void PrintTo(const CaughtCase& c, std::ostream* os) { *os << c.name; }

class CaughtFailureTest : public ::testing::TestWithParam<CaughtCase> {};

TEST_P(CaughtFailureTest, LogsOneLineThatSaysWhatWasCaught) {
  LogCapture log;
  try {
    GetParam().fail();
    FAIL() << "nothing thrown";
  } catch (...) {
    LogCaughtFailure(kOutOfMemory, WIDE("The work"));
  }
  const std::vector<WideString> messages = log.Messages();
  ASSERT_EQ(messages.size(), 1u);
  if (GetParam().whole) {
    EXPECT_EQ(messages[0], GetParam().line);
  } else {
    EXPECT_EQ(messages[0].rfind(GetParam().line, 0), 0u);
    EXPECT_GT(messages[0].size(), WideString(GetParam().line).size() + 1);
  }
  EXPECT_EQ(log.Count(kLogFailure), 1u);
}

TEST_P(CaughtFailureTest, AsAStatusOnlyOutOfMemoryGoesWithoutALine) {
  LogCapture log;
  Status status;
  try {
    GetParam().fail();
    FAIL() << "nothing thrown";
  } catch (...) {
    status = CaughtFailureStatus(WIDE("The work"));
  }
  EXPECT_EQ(status.code(), GetParam().code);
  const std::vector<WideString> messages = log.Messages();
  if (GetParam().code == StatusCode::kOutOfMemory) {
    EXPECT_TRUE(messages.empty());
    return;
  }
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(log.Count(kLogFailure), 1u);
  // The line is LogCaughtFailure's, and the reason is what it names.
  const WideString line =
      WIDE("The work stopped by an unexpected failure: ") + WideString(status.reason()) + WIDE("!");
  EXPECT_EQ(messages[0], line);
  if (GetParam().whole) {
    EXPECT_EQ(messages[0], GetParam().line);
  } else {
    EXPECT_EQ(messages[0].rfind(GetParam().line, 0), 0u);
    EXPECT_FALSE(WideString(status.reason()).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CaughtFailureTest,
    ::testing::Values(
        CaughtCase{"OutOfMemory", [] { throw std::bad_alloc(); }, kOutOfMemory, true,
                   StatusCode::kOutOfMemory},
        CaughtCase{"StandardException", [] { throw std::runtime_error("the disk is gone"); },
                   WIDE("The work stopped by an unexpected failure: the disk is gone!"), true,
                   StatusCode::kUnexpected},
        // What the standard library throws besides std::bad_alloc is no lack of memory either.
        CaughtCase{
            "LengthError", [] { std::vector<char>().reserve(std::vector<char>().max_size() + 1); },
            WIDE("The work stopped by an unexpected failure: "), false, StatusCode::kUnexpected},
        CaughtCase{"NotAStandardException", [] { throw 42; },
                   WIDE("The work stopped by an unexpected failure: an exception of unknown "
                        "kind!"),
                   true, StatusCode::kUnexpected}),
    [](const ::testing::TestParamInfo<CaughtCase>& info) { return std::string(info.param.name); });

}  // namespace
