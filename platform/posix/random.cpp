// The system's randomness: getrandom(2), the kernel's pool, which blocks only until the pool
// has been seeded once after boot; /dev/urandom where the kernel has no getrandom.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/platform_testing.h"

namespace {

// Calls still to be refused, for tests.
std::atomic<LONG> g_failing_draws{0};

bool TakeFailingDraw() {
  LONG remaining = g_failing_draws.load();
  while (remaining > 0 && !g_failing_draws.compare_exchange_weak(remaining, remaining - 1)) {
  }
  return remaining > 0;
}

bool ReadDevice(unsigned char* bytes, size_t size) {
  const int file = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  while (size > 0) {
    const ssize_t got = read(file, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  close(file);
  return size == 0;
}

}  // namespace

extern "C" BOOLEAN WINAPI RtlGenRandom(PVOID buffer, ULONG length) {
  if (TakeFailingDraw()) return FALSE;
  unsigned char* bytes = static_cast<unsigned char*>(buffer);
  size_t size = length;
  while (size > 0) {
    // A large request may come back in part, or be cut short by a signal.
    const ssize_t got = getrandom(bytes, size, 0);
    if (got > 0) {
      bytes += got;
      size -= static_cast<size_t>(got);
    } else if (got < 0 && errno == ENOSYS) {
      return ReadDevice(bytes, size) ? TRUE : FALSE;
    } else if (!(got < 0 && errno == EINTR)) {
      return FALSE;
    }
  }
  return TRUE;
}

extern "C" void FailRandomForTesting(LONG count) { g_failing_draws.store(count > 0 ? count : 0); }
