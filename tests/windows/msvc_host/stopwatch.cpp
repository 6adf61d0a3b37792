#include "tests/windows/msvc_host/stopwatch.h"

#include "tests/windows/msvc_host/kernel32_imports.h"

namespace {

// A 64-bit quotient by shifts and subtractions: the compiler would call the Microsoft
// run-time's _aulldiv for the division operator.
uint64_t Divide(uint64_t dividend, uint64_t divisor) {
  if (divisor == 0) return 0;
  uint64_t quotient = 0;
  uint64_t remainder = 0;
  for (int bit = 63; bit >= 0; --bit) {
    remainder = (remainder << 1) | ((dividend >> bit) & 1);
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= uint64_t{1} << bit;
    }
  }
  return quotient;
}

}  // namespace

void Stopwatch::Restart() { QueryPerformanceCounter(&start_); }

uint32_t Stopwatch::ElapsedMicroseconds() const {
  int64_t now = 0;
  int64_t frequency = 0;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const uint64_t microseconds =
      Divide(static_cast<uint64_t>(now - start_) * 1000000u, static_cast<uint64_t>(frequency));
  return microseconds > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(microseconds);
}
