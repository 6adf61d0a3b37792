// A fresh copy of the built agent folder in a temporary directory, and edrhost run from it
// as a separate process.
#ifndef EDR_TESTS_HOST_AGENT_COPY_H_
#define EDR_TESTS_HOST_AGENT_COPY_H_

#include <json/json.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace edr_host_test {

// What a child process left behind.
struct RunResult {
  int exit_status = -1;  // the exit code, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` (searched on PATH when it has no slash) with `args` and waits for it.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args);

// The output of `edrhost --json`: one object per line. A line that is not JSON fails the test.
std::vector<Json::Value> ParseJsonLines(const std::string& out);
// The events of one kind ("log", "notify", "result", "rows", ...), in order.
std::vector<Json::Value> EventsOf(const std::vector<Json::Value>& events, const std::string& kind);

// The SHA-256 of a file as lower-case hex, computed by sha256sum.
std::string Sha256OfFile(const std::string& path);

class AgentCopy {
 public:
  // Copies the whole agent folder to <fresh temporary directory>/<folder_name>.
  explicit AgentCopy(const std::string& folder_name = "agent");
  AgentCopy(const AgentCopy&) = delete;
  AgentCopy& operator=(const AgentCopy&) = delete;

  // The temporary directory that holds the copy (and any scratch file of the test).
  const std::string& temp_dir() const { return temp_.path(); }
  const std::string& folder() const { return folder_; }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string Database() const { return Path("WhiteList.dat"); }
  std::string LocalPolicyFile(const std::string& plcId) const {
    return Path("plugins/TrustFile_" + plcId + ".xml");
  }

  // Runs <copy>/edrhost with `args`.
  RunResult Run(const std::vector<std::string>& args) const;

 private:
  edr_test::TempDir temp_;
  std::string folder_;
};

}  // namespace edr_host_test

#endif  // EDR_TESTS_HOST_AGENT_COPY_H_
