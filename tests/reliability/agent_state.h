// What an agent folder holds after a run of edrhost, as the reliability tests judge it: the
// store's rows per policy table, the local policy file, temporary files left beside it, and
// what edrhost printed.
#ifndef EDR_TESTS_RELIABILITY_AGENT_STATE_H_
#define EDR_TESTS_RELIABILITY_AGENT_STATE_H_

#include <json/json.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"
#include "tests/reliability/large_policy.h"
#include "tests/reliability/watched_child.h"

namespace edr_reliability {

constexpr int kFailureLevel = 0x80000;

// The messages the checks look for.
inline constexpr char kSaveCompleted[] = "Local policy XML file save completion!";
inline constexpr char kBatchSucceeded[] = "批量执行SQL语句成功！";
inline constexpr char kBatchFailed[] = "批量执行SQL语句失败，估计有不合法的语句！";
inline constexpr char kWriteSucceeded[] = "Policy content is writen to db succesful!";
inline constexpr char kWriteFailed[] = "Policy content is writen to db fai!";
inline constexpr char kStoreLibraryMissing[] = "找不到“edrtelmStore.dll”文件！";

// Runs `edrhost --json --debug-output ARGS...` from the agent copy.
ChildResult RunEdrhost(const edr_host_test::AgentCopy& agent, const std::vector<std::string>& args,
                       const ChildOptions& options = ChildOptions(),
                       const KillPoint& kill = KillPoint());

// The JSON events of a run; a line cut off by a kill is left out.
std::vector<Json::Value> EventsOf(const ChildResult& run);
// The texts of the log lines at a level, in order.
std::vector<std::string> LogTexts(const std::vector<Json::Value>& events, int level);
// The texts of the debugger output.
std::vector<std::string> DebugTexts(const std::vector<Json::Value>& events);
bool AnyContains(const std::vector<std::string>& texts, const std::string& part);
// True when the save-completion line comes after the first line at kFailureLevel.
bool CompletionAfterFailure(const std::vector<Json::Value>& events);
// The time of the first output line that contains `part`, if any.
std::optional<double> TimeOfLine(const ChildResult& run, const std::string& part);

// The rows of each policy table whose PolicyId is `plcId`; 0 for a table or a store that does
// not exist. The store must be a readable database.
TableCounts CountPolicyRows(const std::string& database, const std::string& plcId);
// Empty when the store holds a row for every rule of the policy; else the first rule missing.
std::string MissingRules(const std::string& database, const PolicyShape& shape);

// The names in `folder` that end in ".tmp".
std::vector<std::string> TemporaryFiles(const std::string& folder);
// The names in `folder` that end in ".closing": the markers of closes under way.
std::vector<std::string> ClosingMarkers(const std::string& folder);

// Copies of the store's files and one local policy file, put back on demand: the same
// starting point for every run of a series.
class AgentSnapshot {
 public:
  AgentSnapshot(const edr_host_test::AgentCopy& agent, const std::string& plcId);
  // Puts the files back as they were taken, removing what was not there, and removes every
  // temporary file and close's marker beside the local policy file.
  void Restore() const;

 private:
  struct Saved {
    std::string path;
    std::optional<std::string> bytes;
  };
  std::vector<Saved> files_;
  std::string plugin_folder_;
};

}  // namespace edr_reliability

#endif  // EDR_TESTS_RELIABILITY_AGENT_STATE_H_
