#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

TEST(LastErrorTest, EachThreadHasItsOwn) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seen_by_other = 12345;
  std::atomic<int> step{0};
  std::thread other([&seen_by_other, &step] {
    seen_by_other = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
  });
  // Starting and joining a thread may leave its own value behind (Windows' run-time library
  // does), so this thread's value is set again and read while the other one has set its own.
  SetLastError(ERROR_FILE_NOT_FOUND);
  while (step.load() != 1) std::this_thread::yield();
  const DWORD seen_here = GetLastError();
  step = 2;
  other.join();

  EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
  EXPECT_EQ(seen_here, ERROR_FILE_NOT_FOUND);
}

TEST(InterlockedTest, ReturnsTheNewValueAndLosesNoCountAcrossThreads) {
  LONG volatile count = 1;
  EXPECT_EQ(InterlockedIncrement(&count), 2);
  EXPECT_EQ(InterlockedDecrement(&count), 1);
  EXPECT_EQ(InterlockedDecrement(&count), 0);

  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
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
