// A scratch copy of the agent folder for a dry run: the host, its libraries and the plug-in,
// with copies of the store database and of a policy's local file. The plug-in finds the store
// in its host's folder and the local file beside itself, and nothing may point it elsewhere,
// so a dry run runs the copied host in the copy: every write stays there, and on Windows the
// copied DLLs are loaded only by that process, which has ended when the copy is removed.
#ifndef EDR_AGENT_HOST_SCRATCH_AGENT_H_
#define EDR_AGENT_HOST_SCRATCH_AGENT_H_

#include <string>

#include "agent/host/scratch_folder.h"

class ScratchAgent {
 public:
  ScratchAgent() = default;
  // Remove(), when it has not been.
  ~ScratchAgent();
  ScratchAgent(const ScratchAgent&) = delete;
  ScratchAgent& operator=(const ScratchAgent&) = delete;

  // Makes the copy in a new temporary folder, once the folders of dry runs that ended without
  // removing theirs (killed) are removed: from `agent_folder` the executable named
  // `executable_name`, the libraries beside it and a snapshot of the store database; the
  // plug-in library at `plugin_path` into plugins/, with the local policy file of `plcId` that
  // lies beside it. False with the reason (and nothing left behind) when it cannot be made.
  bool Make(const std::string& agent_folder, const std::string& executable_name,
            const std::string& plugin_path, const std::string& plcId, std::string* error);
  // Removes the copy with everything in it. False with the reason when it cannot be removed.
  bool Remove(std::string* error);

  const std::string& folder() const { return folder_.path(); }
  const std::string& executable() const { return executable_; }
  const std::string& plugin() const { return plugin_; }
  // The local policy file of `plcId` in the copy.
  std::string LocalFile(const std::string& plcId) const;

 private:
  ScratchFolder folder_;
  std::string executable_;
  std::string plugin_;
};

// The local policy file's name of a plcId; empty when the plcId would name a file in another
// folder (the plug-in refuses such a policy).
std::string LocalFileName(const std::string& plcId);

#endif  // EDR_AGENT_HOST_SCRATCH_AGENT_H_
