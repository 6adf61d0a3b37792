// For tests of what meets a fifo (see tests/support/test_platform.h). Windows has no fifos in
// folders, so no open can wait for another end: the watchdog never has to come.
#ifndef EDR_TESTS_SUPPORT_WINDOWS_FIFO_WATCHDOG_H_
#define EDR_TESTS_SUPPORT_WINDOWS_FIFO_WATCHDOG_H_

#include <string>

namespace edr_test {

class FifoWatchdog {
 public:
  explicit FifoWatchdog(const std::string& /*fifo*/) {}
  // Whether the watchdog had to come: never here.
  bool Stop() { return false; }
};

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_WINDOWS_FIFO_WATCHDOG_H_
