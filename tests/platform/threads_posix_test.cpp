// The POSIX layer's own refusals of a thread start. Windows' run-time library reports a null
// start through errno alone, and it does offer suspended starts.
#include <gtest/gtest.h>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

unsigned WINAPI Nothing(void* /*argument*/) { return 0; }

TEST(BeginThreadTest, AThreadThatCannotStartGivesZeroAndAnError) {
  SetLastError(0);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Suspended starts are not offered.
  EXPECT_EQ(_beginthreadex(nullptr, 0, &Nothing, nullptr, 4, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace edr_platform_test
