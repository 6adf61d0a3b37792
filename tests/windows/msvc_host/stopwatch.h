// Elapsed time from the performance counter. Not GetTickCount: under Wine it stands still
// while the process makes no call to the Wine server, as a run of hit reports can.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_STOPWATCH_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_STOPWATCH_H_

#include <stdint.h>

class Stopwatch {
 public:
  Stopwatch() { Restart(); }
  void Restart();
  // Up to about 70 minutes.
  uint32_t ElapsedMicroseconds() const;
  uint32_t ElapsedMilliseconds() const { return ElapsedMicroseconds() / 1000; }

 private:
  int64_t start_ = 0;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_STOPWATCH_H_
