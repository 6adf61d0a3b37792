// What a host program gets of the shipped platform layer: the count of the threads that the
// modules it loaded still run, which the reference host waits on.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/platform_host.h"

namespace {

unsigned WINAPI WaitForRelease(void* event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 0;
}

// The count once it has settled at `expected`, or the last one seen within a generous bound.
LONG SettledCount(LONG expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  LONG count = GetLiveThreadCount();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    count = GetLiveThreadCount();
  }
  return count;
}

TEST(HostServices, ALiveThreadCountsUntilItHasEnded) {
  const LONG before = GetLiveThreadCount();
  EXPECT_EQ(before, 0) << "no thread of this program was started yet";
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(release, nullptr);
  const uintptr_t thread = _beginthreadex(nullptr, 0, &WaitForRelease, release, 0, nullptr);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(GetLiveThreadCount(), before + 1);

  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE), WAIT_OBJECT_0);
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  EXPECT_EQ(SettledCount(before), before);
  CloseHandle(release);
}

}  // namespace
