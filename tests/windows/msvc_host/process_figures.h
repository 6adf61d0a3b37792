// What a long life of the plug-in in one process must not use up: the process's handles, its
// thread-local storage slots and its committed private memory.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_PROCESS_FIGURES_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_PROCESS_FIGURES_H_

#include <stdint.h>

struct ProcessFigures {
  uint32_t handles;
  uint32_t free_tls_slots;
  uint32_t committed_private_kb;
};

// False when a figure cannot be had.
bool MeasureProcess(ProcessFigures* figures);
// "<case>: <when>: handles H, free TLS slots T, committed private memory M KB".
void PrintFigures(const char* when, const ProcessFigures& figures);

// "<case>: <count> <units> in E ms, P ms per <unit>".
void PrintPace(uint32_t count, const char* units, const char* unit, uint32_t elapsed_us);

// Heap segments, the loader's and Wine's own lazily committed pages move the commit by a few
// hundred KB without any leak; a leak of more than 1 MB over the whole run is none of those.
// (At 2000 cycles it catches anything above about 500 bytes per cycle.)
constexpr uint32_t kMemoryGrowthBoundKb = 1024;

// Checks that neither handles nor used TLS slots grew from `early` to `late`, and that the
// committed private memory grew by at most the bound; prints the growth.
void CheckNoGrowth(const ProcessFigures& early, const ProcessFigures& late);

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_PROCESS_FIGURES_H_
