// Instructions of the benchmark's spans, counted when the process runs under callgrind (the
// parent starts its children so for `make bench`): a span's count is zeroed where it starts
// and written out under its key where it ends. Elsewhere, and where valgrind's header is
// missing, these do nothing.
#ifndef EDR_BENCH_INSTRUCTION_COUNT_H_
#define EDR_BENCH_INSTRUCTION_COUNT_H_

#include <string>

#if defined(EDR_BENCH_CALLGRIND)
#include <valgrind/callgrind.h>
#endif

namespace edr_bench {

inline void StartInstructionCount() {
#if defined(EDR_BENCH_CALLGRIND)
  CALLGRIND_ZERO_STATS;
#endif
}

inline void EndInstructionCount(const std::string& key) {
#if defined(EDR_BENCH_CALLGRIND)
  CALLGRIND_DUMP_STATS_AT(key.c_str());
#else
  (void)key;
#endif
}

}  // namespace edr_bench

#endif  // EDR_BENCH_INSTRUCTION_COUNT_H_
