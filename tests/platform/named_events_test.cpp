/*
 * Checks that events created under one name are shared, within a process and between processes,
 * and vanish with their last handle. Each test builds its name before any fork, because the name
 * contains the process id and a child would compute another. The last error is read right after
 * CreateEventW: ERROR_SUCCESS means a new event, ERROR_ALREADY_EXISTS an opened one. Forked
 * children report through their exit status, since a failed expectation there would not reach the
 * parent's test result.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/win_api.h"
#include "tests/support/shared_memory.h"

namespace edr_platform_test {
namespace {

// Milliseconds: the upper bound for waits that are expected to succeed.
constexpr DWORD kPatience = 10000;

// Names are unique per test process, so that parallel test runs never meet.
std::u16string UniqueName(const std::string& base) {
  // The iterator pair widens each char to one UTF-16 unit, which is right for ASCII bases only.
  const std::string name = "edr_test_" + base + "_" + std::to_string(getpid());
  return std::u16string(name.begin(), name.end());
}

// Starts `child` in a forked process, which exits with its result.
template <typename Child>
pid_t StartChildProcess(Child child) {
  // _exit keeps the child from returning into the test runner, and from running exit handlers or
  // flushing output buffers copied from the parent.
  const pid_t pid = fork();
  if (pid == 0) _exit(child());
  return pid;
}

// The exit status of a child process, or -1.
int AwaitChildProcess(pid_t pid) {
  // Gives -1 when the fork failed, the wait failed or a signal ended the child. An exit status
  // lies between 0 and 255, so -1 can't be mistaken for one.
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

template <typename Child>
int RunInChildProcess(Child child) {
  return AwaitChildProcess(StartChildProcess(child));
}

// Every test needs POSIX shared memory: without it, one clear failure that names the cause.
class NamedEventTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running.
  void SetUp() override {
    const std::string missing = edr_test::SharedMemoryUnavailable();
    if (!missing.empty()) GTEST_FAIL() << "missing precondition: " << missing;
  }
};

TEST_F(NamedEventTest, ASecondCreateUnderTheNameGetsTheSameEvent) {
  const std::u16string name = UniqueName("same");
  HANDLE const first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  HANDLE const second = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_NE(second, first);

  // Set through one handle and seen through the other, which shows that two distinct handles share
  // one state.
  ASSERT_TRUE(SetEvent(second));
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));
}

TEST_F(NamedEventTest, AnotherProcessFindsTheEventAndItsSetReleasesAWaitHere) {
  const std::u16string name = UniqueName("process");
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);

  // Each non-zero result names the step that failed in the child.
  const int child_status = RunInChildProcess([&name] {
    HANDLE const child_event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (child_event == nullptr) return 1;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 2;
    if (!SetEvent(child_event)) return 3;
    return CloseHandle(child_event) ? 0 : 4;
  });

  EXPECT_EQ(child_status, 0);
  // The child has closed its handle and ended by now; the manual-reset event stays signalled, held
  // by the parent's handle.
  EXPECT_EQ(WaitForSingleObject(event, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(NamedEventTest, AWaitInAnotherProcessIsReleasedBySetEventHere) {
  const std::u16string name = UniqueName("waiter");
  HANDLE const event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);

  const pid_t child = StartChildProcess([&name] {
    HANDLE const child_event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    if (child_event == nullptr) return 1;
    return WaitForSingleObject(child_event, kPatience) == WAIT_OBJECT_0 ? 0 : 2;
  });
  // May run before or after the child starts to wait. An auto-reset event stays signalled until a
  // wait takes it, so both orders release the child.
  ASSERT_TRUE(SetEvent(event));

  EXPECT_EQ(AwaitChildProcess(child), 0);
  // The child's wait took the one release of the auto-reset event.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(NamedEventTest, TheEventIsGoneAfterTheLastCloseInAnyProcess) {
  const std::u16string name = UniqueName("gone");
  // Created signalled, so that an event surviving the close below could be told from a fresh,
  // unsignalled one.
  HANDLE const event = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
  ASSERT_NE(event, nullptr);
  // A child that opens and closes it leaves it to the parent's handle.
  ASSERT_EQ(RunInChildProcess([&name] {
              HANDLE const child_event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
              // Read before CloseHandle, which could change the last error.
              const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
              return child_event != nullptr && existed && CloseHandle(child_event) ? 0 : 1;
            }),
            0);
  // Still signalled: the child's request for an unsignalled start had no effect on an event that
  // already existed.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(event));

  HANDLE const again = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);  // fresh, not the old signalled one
  EXPECT_TRUE(CloseHandle(again));
}

TEST_F(NamedEventTest, AProcessThatEndsWithoutClosingLeavesNothingBehind) {
  const std::u16string name = UniqueName("ended");
  // The child is the only holder, and ends without closing, as a killed process does.
  ASSERT_EQ(RunInChildProcess([&name] {
              // Signalled at creation, so leftover state would show in the parent's wait below.
              HANDLE const child_event = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
              return child_event != nullptr && GetLastError() == ERROR_SUCCESS ? 0 : 1;
            }),
            0);

  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // this creation's state
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(NamedEventTest, NamesWithSeparatorsAndEscapesStayDistinct) {
  const std::u16string base = UniqueName("sep");
  // Spellings that a careless mapping to system names would merge: "/a" meets "%2Fa" if the
  // percent sign is not escaped too, and "_a" if separators become underscores.
  const std::u16string names[] = {base + u"/a", base + u"%2Fa", base + u"_a", base + u"\\a",
                                  base + u"\x7b56"};
  // All five stay open together, so two names that collide show up as ERROR_ALREADY_EXISTS.
  HANDLE handles[5] = {};
  for (int i = 0; i < 5; ++i) {
    handles[i] = CreateEventW(nullptr, TRUE, FALSE, names[i].c_str());
    ASSERT_NE(handles[i], nullptr) << i;
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << i;
  }
  for (HANDLE const handle : handles) EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(NamedEventTest, AVeryLongNameStillNamesOneEvent) {
  // Over 400 characters, more than the 255 bytes Linux allows in a file name, so the name can't be
  // used there as it stands.
  const std::u16string name = UniqueName(std::string(400, 'n'));
  HANDLE const first = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  HANDLE const second = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Differs only in its last character, so merely cutting long names would make it open the first
  // event.
  HANDLE const other = CreateEventW(nullptr, TRUE, FALSE, (name + u"x").c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  for (HANDLE const handle : {first, second, other}) EXPECT_TRUE(CloseHandle(handle));
}

}  // namespace
}  // namespace edr_platform_test
