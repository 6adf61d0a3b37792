// edrhost's exit statuses, as its usage text and docs/edrhost.md give them.
#ifndef EDR_AGENT_HOST_EXIT_STATUS_H_
#define EDR_AGENT_HOST_EXIT_STATUS_H_

enum ExitCode {
  kExitOk = 0,
  kExitUsage = 2,
  kExitBadPolicy = 3,
  kExitNoPlugin = 4,
  kExitPluginFailure = 5,
  // check: its scratch copy of the agent folder, or the host run in it, could not be had, or
  // the run failed for the scratch copy's own disk (full), which an apply would not meet.
  kExitNoDryRun = 6,
};

#endif  // EDR_AGENT_HOST_EXIT_STATUS_H_
