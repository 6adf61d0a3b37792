#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

// Long enough never to run out in a healthy run; a broken release shows as a timeout.
constexpr DWORD kPatience = 10000;

struct InitialStateCase {
  BOOL manual_reset;
  BOOL initial_state;
  DWORD first_wait;
  DWORD second_wait;
};

class EventInitialStateTest : public testing::TestWithParam<InitialStateCase> {};

TEST_P(EventInitialStateTest, WaitsSeeTheStateAndAutoResetConsumesIt) {
  const InitialStateCase& c = GetParam();
  HANDLE const event = CreateEventW(nullptr, c.manual_reset, c.initial_state, nullptr);
  ASSERT_NE(event, nullptr);

  EXPECT_EQ(WaitForSingleObject(event, 0), c.first_wait);
  EXPECT_EQ(WaitForSingleObject(event, 20), c.second_wait);
  EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(States, EventInitialStateTest,
                         testing::Values(InitialStateCase{TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
                                         InitialStateCase{FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                         InitialStateCase{TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
                                         InitialStateCase{FALSE, FALSE, WAIT_TIMEOUT,
                                                          WAIT_TIMEOUT}));

TEST(EventTest, AWaitIsReleasedBySetEventOnAnotherThread) {
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::thread setter([event] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });

  EXPECT_EQ(WaitForSingleObject(event, kPatience), WAIT_OBJECT_0);
  setter.join();
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventTest, ResetEventMakesAManualEventUnsignalled) {
  HANDLE const event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(event, nullptr);

  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

// Waiters that count themselves out when released; a waiter never released gives up after
// twice the patience, so that a broken event fails the test instead of hanging it.
class Waiters {
 public:
  Waiters(HANDLE event, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, event] {
        ++waiting_;
        if (WaitForSingleObject(event, 2 * kPatience) == WAIT_OBJECT_0) ++released_;
      });
    }
    while (waiting_ < count) std::this_thread::yield();
    // Give them time to block in the wait; a waiter not yet blocked is released the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~Waiters() {
    for (std::thread& thread : threads_) thread.join();
  }
  int released() const { return released_; }
  // Waits until `count` waiters have been released, or the patience runs out.
  bool AwaitReleased(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (released_ < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return released_ >= count;
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<int> waiting_{0};
  std::atomic<int> released_{0};
};

TEST(EventTest, EachSetEventOfAnAutoResetEventReleasesExactlyOneWaiter) {
  HANDLE const event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    const Waiters waiters(event, 3);

    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(waiters.AwaitReleased(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waiters.released(), 1);

    // Two sets in a row release two waiters, not one.
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(waiters.AwaitReleased(3));
  }
  // Every set went to a waiter: none is left over.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventTest, AManualResetEventReleasesEveryWaiterAndStaysSignalled) {
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  {
    const Waiters waiters(event, 3);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_TRUE(waiters.AwaitReleased(3));
  }
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

TEST(EventTest, AWaitOutlivesTheCloseOfItsHandle) {
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  std::atomic<BOOL> closed{FALSE};
  std::thread closer([event, &closed] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    closed = CloseHandle(event);
  });

  // Windows lets such a wait run out normally; the object must still be there for it.
  EXPECT_EQ(WaitForSingleObject(event, 500), WAIT_TIMEOUT);
  closer.join();
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace edr_platform_test
