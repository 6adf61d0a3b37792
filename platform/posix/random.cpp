// The system's randomness: getrandom(2), the kernel's pool, which blocks only until the pool
// has been seeded once after boot; /dev/urandom where the kernel has no getrandom.
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/test_seams.h"

namespace {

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
  if (edr_platform::seams::TakeFailingRandomDraw()) return FALSE;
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
