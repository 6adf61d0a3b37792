// The work that no implementation of a first apply can skip, done directly with the
// libraries on the same data: SQLite running the plug-in's own CREATE and INSERT texts in one
// transaction on a fresh database in WAL mode, and TinyXML building, printing and parsing
// the local policy document.
#ifndef EDR_BENCH_BASELINE_H_
#define EDR_BENCH_BASELINE_H_

#include <string>

#include "bench/bench_results.h"
#include "bench/policy_gen.h"

namespace edr_bench {

struct BaselineOptions {
  std::string work_dir;  // the database and the printed file go here
  int repeats = 3;
  std::string local_file;  // the plug-in's local file of this policy, if it could be kept
};

// Writes "baseline_<figure>_<label>_ms" figures; false when SQLite or TinyXML failed.
bool RunBaseline(const PolicyShape& shape, const BaselineOptions& options, Results* results);

}  // namespace edr_bench

#endif  // EDR_BENCH_BASELINE_H_
