// What edrhost tells of the store and the plug-in's local policy files: one look at them,
// taken before and after the steps, and the summary printed from a look.
#ifndef EDR_AGENT_HOST_HOST_SUMMARY_H_
#define EDR_AGENT_HOST_HOST_SUMMARY_H_

#include <string>
#include <utility>
#include <vector>

#include "agent/host/host_output.h"

// What the summary tells about the last policy delivered.
struct PolicyState {
  std::string plcId;
  bool delivered = false;
};

// One look at the store's tables and the local policy files: what the text form compares
// from step to step, and what a summary tells.
struct Observation {
  std::vector<std::pair<std::string, long long>> rows;
  std::vector<std::string> files;  // every local policy file listed, sorted
  std::vector<bool> readable;      // per file: whether it could be read whole
};

// Reads, hashes and counts the local policy files of the plug-in's folder ahead of the steps'
// first look, which then finds them known; only reads, and nothing throws out of it.
void LookAhead(const std::string& plugin_folder);

Observation Observe(const std::string& plugin_folder);

// What the observation holds, to tell whether a step changed it.
std::string StateOf(const Observation& seen);

// The summary of an observation: rows per store table, then the local policy file of the
// policy delivered in this life, then every other local policy file in the plug-in's folder,
// so that a run that delivers none (show, hit) still tells what the plug-in keeps. Both forms
// tell the same.
void PrintSummary(const PolicyState& policy, const std::string& plugin_folder,
                  const Observation& seen, HostOutput& output);

#endif  // EDR_AGENT_HOST_HOST_SUMMARY_H_
