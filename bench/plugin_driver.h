// Drives the built plug-in library through its exports, in an agent folder of its own that
// holds copies of an agent folder's plug-in, store and base libraries: a first apply, the same
// policy delivered again in order and reordered, a changed policy and a close, each delivery
// in a new life of the plug-in object as after an agent restart.
#ifndef EDR_BENCH_PLUGIN_DRIVER_H_
#define EDR_BENCH_PLUGIN_DRIVER_H_

#include <string>

#include "bench/bench_results.h"
#include "bench/policy_gen.h"

namespace edr_bench {

struct DriverOptions {
  std::string agent_source;  // an agent folder: edrtelmStore.dll, telmBase.dll, plugins/
  std::string work_dir;      // an empty folder; the agent folder is made in it
  int repeats = 3;
  // Where the first pass copies the first apply's and the changed delivery's local files and
  // the store after the change, for the floor; empty: not copied.
  std::string local_file_copy;
  std::string changed_local_file_copy;
  std::string database_copy;
};

// Writes the figures of `shape` into `results` (keys "<stage>_<label>_<figure>"). False, with
// a line on stderr, when a stage did not end as it should (no notification, a failure logged,
// a timeout).
bool RunPluginStages(const PolicyShape& shape, const DriverOptions& options, Results* results);

// The minimal intake (bench/minimal_intake.h) of the shape's policy from the same parameter:
// "minimal_intake_<label>_ms". False when it did not read every rule.
bool RunMinimalIntake(const PolicyShape& shape, Results* results);

}  // namespace edr_bench

#endif  // EDR_BENCH_PLUGIN_DRIVER_H_
