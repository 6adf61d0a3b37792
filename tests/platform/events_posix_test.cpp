// Handles that are no events, refused by the POSIX layer. On Windows INVALID_HANDLE_VALUE is
// the process itself (a wait on it times out), and a closed handle's value may already name a
// new object.
#include <gtest/gtest.h>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

TEST(EventTest, HandlesThatAreNoEventsAreRefused) {
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  int not_a_handle = 0;

  for (HANDLE const handle : {event, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr),
                              static_cast<HANDLE>(&not_a_handle)}) {
    SetLastError(0);
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ResetEvent(handle));
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}
}  // namespace
}  // namespace edr_platform_test
