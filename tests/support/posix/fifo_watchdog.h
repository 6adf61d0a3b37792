// For tests of what meets a fifo (see tests/support/test_platform.h): an open of a fifo waits until
// its other end is opened too. The watchdog comes as the other end, of either kind and again and
// again, once a long while has passed, so that an open that waits returns and the test fails
// instead of hanging.
#ifndef EDR_TESTS_SUPPORT_POSIX_FIFO_WATCHDOG_H_
#define EDR_TESTS_SUPPORT_POSIX_FIFO_WATCHDOG_H_

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace edr_test {

class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::string fifo)
      : fifo_(std::move(fifo)), thread_([this] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (stopped_.wait_for(lock, std::chrono::seconds(20), [this] { return stop_; })) return;
          fired_ = true;
          do {
            // A reader first, for a writer that waits; then a writer, for a reader that waits
            // in its open or in a read.
            const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            const int writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
              const ssize_t written = write(writer, "!", 1);
              static_cast<void>(written);  // a reader that is not there takes nothing
              close(writer);
            }
            if (reader >= 0) close(reader);
          } while (
              !stopped_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; }));
        }) {}
  ~FifoWatchdog() { Stop(); }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;

  // True when the watchdog had to come: something waited for the fifo's other end.
  bool Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  const std::string fifo_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  bool fired_ = false;
  std::thread thread_;  // last: it uses the members above
};

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_POSIX_FIFO_WATCHDOG_H_
