/*
 * Starts real threads through _beginthreadex and checks what their handles do when closed, waited
 * on or used as an event. Each test keeps a GatedRun on its own stack and passes its address to
 * Body, so the object has to stay alive until the thread is done with it. Setting `go` lets Body
 * continue; it writes `finished` before it sets `done`, so a test that has waited for `done` or
 * for the thread's handle may read the flag.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/win_api.h"

namespace edr_platform_test {
namespace {

// Milliseconds. This bounds waits that should succeed, which return as soon as the object is
// signalled.
constexpr DWORD kPatience = 10000;

// A thread that waits for `go`, records that it ran to its end and then signals `done`.
struct GatedRun {
  // Manual reset, initially unset: one SetEvent releases both threads that share a run, even one
  // that reaches its wait later.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> finished{false};

  ~GatedRun() {
    CloseHandle(go);
    CloseHandle(done);
  }

  static unsigned WINAPI Body(void* argument) {
    auto* const run = static_cast<GatedRun*>(argument);
    // If the gate stays shut, `finished` stays false and the test fails instead of hanging.
    if (WaitForSingleObject(run->go, kPatience) != WAIT_OBJECT_0) return 1;
    run->finished = true;
    SetEvent(run->done);
    return 0;
  }
};

TEST(BeginThreadTest, AThreadWhoseHandleIsClosedAtOnceRunsToItsEnd) {
  GatedRun run;
  unsigned id = 0;
  const uintptr_t thread = _beginthreadex(nullptr, 0, &GatedRun::Body, &run, 0, &id);
  ASSERT_NE(thread, 0u);
  EXPECT_NE(id, 0u);
  // Body still waits for `go` here, so the thread has to outlive its handle.
  ASSERT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(thread)));

  ASSERT_TRUE(SetEvent(run.go));
  EXPECT_EQ(WaitForSingleObject(run.done, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(run.finished);
}

TEST(BeginThreadTest, WaitingOnTheHandleWaitsForTheThreadsEnd) {
  GatedRun run;
  const uintptr_t thread = _beginthreadex(nullptr, 0, &GatedRun::Body, &run, 0, nullptr);
  ASSERT_NE(thread, 0u);
  HANDLE const handle = reinterpret_cast<HANDLE>(thread);

  // The thread cannot end before `go`.
  EXPECT_EQ(WaitForSingleObject(handle, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(run.go));
  EXPECT_EQ(WaitForSingleObject(handle, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(run.finished);
  // An ended thread stays signalled.
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST(BeginThreadTest, EveryThreadGetsItsOwnIdAndASmallStackIsHonoured) {
  GatedRun run;
  ASSERT_TRUE(SetEvent(run.go));
  unsigned first_id = 0;
  unsigned second_id = 0;
  const uintptr_t first = _beginthreadex(nullptr, 0, &GatedRun::Body, &run, 0, &first_id);
  const uintptr_t second = _beginthreadex(nullptr, 64 * 1024, &GatedRun::Body, &run, 0, &second_id);
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);

  EXPECT_NE(first_id, second_id);
  for (const uintptr_t thread : {first, second}) {
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(thread), kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(thread)));
  }
}

TEST(BeginThreadTest, AThreadHandleIsNoEvent) {
  GatedRun run;
  ASSERT_TRUE(SetEvent(run.go));
  HANDLE const thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &GatedRun::Body, &run, 0, nullptr));
  ASSERT_NE(thread, nullptr);

  EXPECT_FALSE(SetEvent(thread));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(thread, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(thread));
}

}  // namespace
}  // namespace edr_platform_test
