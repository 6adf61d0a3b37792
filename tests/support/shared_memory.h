// The precondition of the named events and mutexes on POSIX: their state lives in POSIX shared
// memory, which glibc keeps in /dev/shm. A container or chroot without a tmpfs there makes
// every named object fail; the tests say so instead of failing on a null handle.
#ifndef EDR_TESTS_SUPPORT_SHARED_MEMORY_H_
#define EDR_TESTS_SUPPORT_SHARED_MEMORY_H_

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace edr_test {

// Empty when a shared-memory object can be made here; otherwise the cause, for the test's
// failure message.
inline std::string SharedMemoryUnavailable() {
  const std::string name = "/edr_test_probe_" + std::to_string(getpid());
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    close(fd);
    shm_unlink(name.c_str());
    return std::string();
  }
  return "POSIX shared memory cannot be used: shm_open(\"" + name +
         "\") failed: " + std::strerror(errno) +
         ". Named events and mutexes keep their state there: /dev/shm must be a writable tmpfs "
         "(as root: mount -t tmpfs -o mode=1777 tmpfs /dev/shm).";
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_SHARED_MEMORY_H_
