// The seams of platform_testing.h, in the test library of the layer only (test_seams.h).
#include "platform/posix/test_seams.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/platform_testing.h"

namespace edr_platform {
namespace {

class ExecutablePathSetting {
 public:
  void Set(const WCHAR* path) {
    std::u16string copy = path != nullptr ? std::u16string(path) : std::u16string();
    const std::lock_guard<std::mutex> lock(mutex_);
    override_ = path != nullptr;
    path_.swap(copy);
  }
  bool Get(std::u16string* path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (override_) *path = path_;
    return override_;
  }

 private:
  std::mutex mutex_;
  bool override_ = false;
  std::u16string path_;
};

// Never destroyed: a thread of a test may ask for the path while the process exits.
ExecutablePathSetting& ExecutablePath() {
  static ExecutablePathSetting* const setting = new ExecutablePathSetting;
  return *setting;
}

std::atomic<LONG> g_failing_thread_starts{0};
std::atomic<LONG> g_failing_random_draws{0};
std::atomic<LONG> g_write_through_moves{0};

// Takes one of the failures still to come; false when none is left.
bool TakeFailure(std::atomic<LONG>* failures) {
  LONG remaining = failures->load();
  while (remaining > 0 && !failures->compare_exchange_weak(remaining, remaining - 1)) {
  }
  return remaining > 0;
}

}  // namespace

namespace seams {

bool ExecutablePathOverride(std::u16string* path) { return ExecutablePath().Get(path); }
bool TakeFailingThreadStart() { return TakeFailure(&g_failing_thread_starts); }
bool TakeFailingRandomDraw() { return TakeFailure(&g_failing_random_draws); }
void CountWriteThroughMove() { g_write_through_moves.fetch_add(1); }

}  // namespace seams
}  // namespace edr_platform

extern "C" {

void SetExecutablePathForTesting(const WCHAR* path) {
  try {
    edr_platform::ExecutablePath().Set(path);
  } catch (...) {
    // Out of memory: the earlier setting stays.
  }
}

LONG GetWriteThroughMovesForTesting(void) { return edr_platform::g_write_through_moves.load(); }

void FailThreadStartsForTesting(LONG count) {
  edr_platform::g_failing_thread_starts.store(count > 0 ? count : 0);
}

void FailRandomForTesting(LONG count) {
  edr_platform::g_failing_random_draws.store(count > 0 ? count : 0);
}

BOOL SetAnsiCodePageForTesting(UINT code_page) {
  return edr_platform::SetAnsiCodePage(code_page) ? TRUE : FALSE;
}

}  // extern "C"
