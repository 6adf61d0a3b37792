// Mutexes: ownership by one thread, recursion, exclusion between threads and processes, and
// abandonment by an owner that ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>

#include "platform/win_api.h"
#include "tests/support/shared_memory.h"

namespace edr_platform_test {
namespace {

using WideText = std::basic_string<WCHAR>;

// Long enough never to run out in a healthy run; a broken release shows as a timeout.
constexpr DWORD kPatience = 10000;
// For waits that must time out: the mutex is held throughout, whatever the length.
constexpr DWORD kShortWait = 20;

// Names are unique per test process, so that parallel test runs never meet.
WideText UniqueName(const std::string& base) {
  const std::string name = "edr_test_mutex_" + base + "_" + std::to_string(getpid());
  return WideText(name.begin(), name.end());
}

// What a wait of another thread of this process gets, through its own handle when `name`
// is given and through `shared` otherwise; a won wait is released again.
DWORD WaitFromAnotherThread(const WideText& name, HANDLE shared, DWORD milliseconds) {
  DWORD result = WAIT_FAILED;
  std::thread other([&] {
    HANDLE const own = name.empty() ? nullptr : CreateMutexW(nullptr, FALSE, name.c_str());
    HANDLE const handle = name.empty() ? shared : own;
    if (handle == nullptr) return;
    result = WaitForSingleObject(handle, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(handle);
    if (own != nullptr) CloseHandle(own);
  });
  other.join();
  return result;
}

// A pipe from a child process to the parent, one byte per message.
class ChildSignal {
 public:
  ChildSignal() { ok_ = pipe(fds_) == 0; }
  ~ChildSignal() {
    if (!ok_) return;
    close(fds_[0]);
    close(fds_[1]);
  }
  bool ok() const { return ok_; }
  void Send(char byte) const {
    if (write(fds_[1], &byte, 1) != 1) _exit(90);
  }
  char Receive() const {
    char byte = 0;
    return read(fds_[0], &byte, 1) == 1 ? byte : '\0';
  }

 private:
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

int ExitStatusOf(pid_t pid) {
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every test needs POSIX shared memory: without it, one clear failure that names the cause.
class MutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = edr_test::SharedMemoryUnavailable();
    if (!missing.empty()) GTEST_FAIL() << "missing precondition: " << missing;
  }
};

TEST_F(MutexTest, ASecondCreateUnderTheNameGetsTheSameMutex) {
  const WideText name = UniqueName("same");
  HANDLE const first = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE const second = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
  // The owner wins again through its other handle: the mutex, not the handle, is owned.
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitFromAnotherThread(name, nullptr, kShortWait), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_TRUE(ReleaseMutex(first));
  EXPECT_EQ(WaitFromAnotherThread(name, nullptr, kPatience), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(second));

  // Gone with its last handle: the next creator makes a new one.
  HANDLE const again = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(CloseHandle(again));
}

// Every won wait of the owner needs its release; only the owner releases.
TEST_F(MutexTest, IsRecursiveForItsOwnerAndOnlyTheOwnerReleases) {
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const WideText name = named ? UniqueName("recursive") : WideText();
    HANDLE const mutex = CreateMutexW(nullptr, FALSE, named ? name.c_str() : nullptr);
    ASSERT_NE(mutex, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(mutex));  // not owned
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_OBJECT_0);
    bool released_by_other = true;
    std::thread other([&] { released_by_other = ReleaseMutex(mutex) != FALSE; });
    other.join();
    EXPECT_FALSE(released_by_other);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitFromAnotherThread(name, mutex, kShortWait), WAIT_TIMEOUT);  // one wait left
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitFromAnotherThread(name, mutex, kPatience), WAIT_OBJECT_0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(mutex));
  }
}

TEST_F(MutexTest, TheCreatorCanOwnANewMutexAtOnce) {
  const WideText name = UniqueName("initial");
  HANDLE const mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(WaitFromAnotherThread(name, nullptr, kShortWait), WAIT_TIMEOUT);
  // An existing mutex is only opened: its initial owner stays who it is.
  DWORD second_error = 0;
  bool second_owns = true;
  std::thread other([&] {
    HANDLE const second = CreateMutexW(nullptr, TRUE, name.c_str());
    second_error = GetLastError();
    second_owns = ReleaseMutex(second) != FALSE;
    CloseHandle(second);
  });
  other.join();
  EXPECT_EQ(second_error, ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(second_owns);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_F(MutexTest, AWaitInAnotherProcessWaitsForTheOwnersRelease) {
  const WideText name = UniqueName("process");
  HANDLE const mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  const ChildSignal signal;
  ASSERT_TRUE(signal.ok());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE const own = CreateMutexW(nullptr, FALSE, name.c_str());
    if (own == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) _exit(1);
    if (WaitForSingleObject(own, kShortWait) != WAIT_TIMEOUT) _exit(2);
    // Neither the parent's handle nor its ownership came along with fork.
    if (WaitForSingleObject(mutex, kShortWait) != WAIT_TIMEOUT) _exit(3);
    signal.Send('w');
    if (WaitForSingleObject(own, kPatience) != WAIT_OBJECT_0) _exit(4);
    signal.Send('o');
    if (!ReleaseMutex(own) || !CloseHandle(own)) _exit(5);
    _exit(0);
  }
  EXPECT_EQ(signal.Receive(), 'w');
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(signal.Receive(), 'o');
  EXPECT_EQ(ExitStatusOf(child), 0);
  EXPECT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_OBJECT_0);  // released by the child
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(CloseHandle(mutex));
}

// How an owner that took the mutex lets it go without a release.
enum class OwnerEnd {
  kThreadEnds,              // a thread of this process ends
  kProcessIsKilled,         // another process is killed
  kProcessClosesItsHandles  // another process closes its last handle and lives on
};

struct AbandonCase {
  const char* name;
  OwnerEnd end;
};

void PrintTo(const AbandonCase& c, std::ostream* out) { *out << c.name; }

class MutexAbandonTest : public MutexTest, public ::testing::WithParamInterface<AbandonCase> {};

// The next wait wins it with WAIT_ABANDONED, once: the winner owns it as after any won wait.
TEST_P(MutexAbandonTest, AnOwnerThatGoesLeavesItAbandoned) {
  const OwnerEnd end = GetParam().end;
  const WideText name = UniqueName(GetParam().name);
  HANDLE const mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(mutex, nullptr);
  pid_t child = -1;
  if (end == OwnerEnd::kThreadEnds) {
    DWORD taken = WAIT_FAILED;
    std::thread owner([&] { taken = WaitForSingleObject(mutex, kPatience); });
    owner.join();
    ASSERT_EQ(taken, WAIT_OBJECT_0);
  } else {
    const ChildSignal signal;
    ASSERT_TRUE(signal.ok());
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HANDLE const own = CreateMutexW(nullptr, FALSE, name.c_str());
      if (own == nullptr || WaitForSingleObject(own, kPatience) != WAIT_OBJECT_0) _exit(1);
      if (end == OwnerEnd::kProcessClosesItsHandles) {
        CloseHandle(own);
        CloseHandle(mutex);  // the handle that came along with fork
      }
      signal.Send('o');
      for (;;) pause();  // the process lives on, with or without a handle
    }
    ASSERT_EQ(signal.Receive(), 'o');
    if (end == OwnerEnd::kProcessIsKilled) {
      EXPECT_EQ(WaitForSingleObject(mutex, kShortWait), WAIT_TIMEOUT);  // owned by the child
      ASSERT_EQ(kill(child, SIGKILL), 0);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      child = -1;
    }
  }

  EXPECT_EQ(WaitForSingleObject(mutex, kPatience), WAIT_ABANDONED);
  EXPECT_EQ(WaitFromAnotherThread(name, nullptr, kShortWait), WAIT_TIMEOUT);  // owned now
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // abandoned only once
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitFromAnotherThread(name, nullptr, kPatience), WAIT_OBJECT_0);
  if (child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  EXPECT_TRUE(CloseHandle(mutex));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, MutexAbandonTest,
    ::testing::Values(AbandonCase{"ThreadEnds", OwnerEnd::kThreadEnds},
                      AbandonCase{"ProcessIsKilled", OwnerEnd::kProcessIsKilled},
                      AbandonCase{"ProcessClosesItsLastHandle",
                                  OwnerEnd::kProcessClosesItsHandles}),
    [](const ::testing::TestParamInfo<AbandonCase>& info) { return std::string(info.param.name); });

TEST_F(MutexTest, NamesThatCannotBeAMutexAreRefused) {
  const WideText name = UniqueName("event");
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));
  HANDLE const mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  EXPECT_NE(mutex, nullptr);
  EXPECT_TRUE(CloseHandle(mutex));

  const WideText with_backslash = UniqueName("a") + WIDE("\\b");
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, with_backslash.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(MutexTest, AnEventHandleIsNoMutex) {
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
}  // namespace edr_platform_test
