// edrhost check FILE: a dry run of a policy. The policy is applied by the real plug-in in a
// scratch copy of the agent folder (scratch_agent.h), whose host reports every event as JSON;
// what the run did is read from those events and the copy's local file, and told as a report:
// per list the rules received, kept and left out with the plug-in's reason, whether the plcId
// is accepted (and what to add when it is missing), whether the policy counts as changed
// against the agent folder's local file and the rules it adds to and removes from it, the
// lists the plug-in drops because a later list of the policy takes their place, and the
// notification it would send. The agent folder itself is only read.
#ifndef EDR_AGENT_HOST_DRY_RUN_H_
#define EDR_AGENT_HOST_DRY_RUN_H_

#include <string>

#include "agent/host/host_output.h"

class FunParam;

struct DryRunRequest {
  std::string policy_file;           // as the command line gives it
  const FunParam* policy = nullptr;  // the parameter built from it
  std::string plcId;                 // the policy root's plcId
  std::string plugin_path;           // the plug-in library of the agent folder
  bool debug_output = false;
};

// Runs the dry run and prints its report; the exit status (exit_status.h): 0, or 5 when the
// plug-in logged a failure, as an apply of the policy would; 4 when the plug-in cannot be
// loaded; 6 when the scratch copy or its host cannot be had, or the run failed because the
// scratch copy's disk is full (the report is not printed then: it would not be the policy's).
int RunDryRun(const DryRunRequest& request, HostOutput& output);

#endif  // EDR_AGENT_HOST_DRY_RUN_H_
