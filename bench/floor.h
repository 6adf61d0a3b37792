// The floor of a delivery: the least work that any implementation behind the store's
// interface can do for it, on the same data. For a write (a first apply, a changed policy):
// the SQL text the plug-in sends, built by the plug-in's own statement builder, run by
// sqlite3_exec in one transaction with the store library's own settings, plus one write and
// flush of the plug-in's local file's bytes. For an unchanged delivery: the local file read
// back into records (by the plug-in's own reader), the one copy of the policy that the
// delivery has to read; its bytes alone beside it. For reference, the rows of a first apply
// prepared and bound once (the store's physical floor: no SQL text to parse).
#ifndef EDR_BENCH_FLOOR_H_
#define EDR_BENCH_FLOOR_H_

#include <string>

#include "bench/bench_results.h"
#include "bench/policy_gen.h"

namespace edr_bench {

struct FloorOptions {
  std::string agent_source;  // an agent folder: the statement builder reads ids through its store
  std::string work_dir;      // the floor's own folder; its database and files go here
  std::string local_file;    // the plug-in's local file after a first apply
  std::string changed_local_file;  // the same after the changed delivery
  std::string plugin_database;     // the plug-in's store after the changed delivery, or empty
};

// Writes the figures of one run of each floor ("floor_<kind>_<label>_ms" and their parts),
// and, when the plug-in's store is given, "floor_rows_match_<label>": 1 when the floor's
// tables hold exactly the plug-in's rows. False, with a line on stderr, when SQLite or a file
// failed.
bool RunFloor(const PolicyShape& shape, const FloorOptions& options, Results* results);

}  // namespace edr_bench

#endif  // EDR_BENCH_FLOOR_H_
