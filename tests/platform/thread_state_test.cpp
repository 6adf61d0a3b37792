#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

TEST(LastErrorTest, EachThreadHasItsOwn) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seen_by_other = 12345;
  std::thread other([&seen_by_other] {
    seen_by_other = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  other.join();

  EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(InterlockedTest, ReturnsTheNewValueAndLosesNoCountAcrossThreads) {
  LONG volatile count = 1;
  EXPECT_EQ(InterlockedIncrement(&count), 2);
  EXPECT_EQ(InterlockedDecrement(&count), 1);
  EXPECT_EQ(InterlockedDecrement(&count), 0);

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&count] {
      for (int i = 0; i < kRounds; ++i) {
        InterlockedIncrement(&count);
        InterlockedIncrement(&count);
        InterlockedDecrement(&count);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(count, kThreads * kRounds);
}

}  // namespace
}  // namespace edr_platform_test
