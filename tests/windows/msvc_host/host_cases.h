// The cases the host runs, one per process: each returns false when a check failed.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_HOST_CASES_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_HOST_CASES_H_

#include <stdint.h>

// The figures of the long cases are compared from the end of this many cycles on: the first
// ones create the store, fill caches and let the heap reach its working size.
constexpr uint32_t kWarmUpCycles = 10;

// Every operation of both plug-in objects, both exports, the counts, QueryById and the
// deleting destructor, with a policy applied and a hit report sent in between.
bool RunCallsCase();
// `cycles` times: load, create, open, policy, close, final Release, unload.
bool RunReloadCase(uint32_t cycles);
// `reports` hit reports through SendBlackAndWhiteLog, each checked at the host object.
bool RunHitReportCase(uint32_t reports);
// `cycles` times: load, open, policy, and at once the final Release and the unload, while
// the policy's worker may still be winding down.
bool RunUnloadRaceCase(uint32_t cycles);
// `cycles` times (at most kMaxReleaseRaceCycles): a new object with a host object of its own,
// open and a policy on the host's thread, hit reports from four threads throughout, and the
// final Release on a fifth; no report may be inside that host object, or enter it, once the
// final Release has returned.
constexpr uint32_t kMaxReleaseRaceCycles = 1000;
bool RunReleaseRaceCase(uint32_t cycles);
// A policy applied and closed, the object released, and the process ended with the library
// still loaded: the library's detach must not call the host.
bool RunExitCase();

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_HOST_CASES_H_
