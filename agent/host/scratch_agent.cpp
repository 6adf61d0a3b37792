#include "agent/host/scratch_agent.h"

#include <filesystem>
#include <system_error>

#include "agent/host/host_platform.h"
#include "agent/host/store_view.h"

namespace {

namespace fs = std::filesystem;

constexpr char kFolderPrefix[] = "edrhost-check-";
constexpr char kStoreDatabase[] = "WhiteList.dat";
constexpr char kPluginsFolder[] = "plugins";

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The libraries the host, the plug-in and the agent's libraries load from the agent folder:
// the agent's DLLs, and on Linux the platform layer and the copies of the system's libraries
// that the run paths find there. Debug information and everything else stay behind.
bool IsAgentLibrary(const std::string& name) {
  return EndsWith(name, ".dll") || EndsWith(name, ".so") || name.find(".so.") != std::string::npos;
}

// A regular file is copied; what else stands at a local file's name (a folder) is made again,
// empty, so that the plug-in meets it in the copy as it would in the agent folder.
void CopyLocalFile(const fs::path& from, const fs::path& to, std::error_code& code) {
  const fs::file_status status = fs::symlink_status(from, code);
  code.clear();
  if (fs::is_regular_file(status)) {
    fs::copy_file(from, to, code);
  } else if (fs::is_directory(status)) {
    fs::create_directory(to, code);
  }
}

}  // namespace

std::string LocalFileName(const std::string& plcId) {
  if (plcId.find_first_of("/\\:") != std::string::npos) return std::string();
  return "TrustFile_" + plcId + ".xml";
}

ScratchAgent::~ScratchAgent() {
  std::string ignored;
  Remove(&ignored);
}

bool ScratchAgent::Make(const std::string& agent_folder, const std::string& executable_name,
                        const std::string& plugin_path, const std::string& plcId,
                        std::string* error) {
  ScratchFolder::Reclaim(kFolderPrefix);
  if (!folder_.Make(kFolderPrefix, error)) return false;
  const std::string& folder = folder_.path();
  std::error_code code;
  for (fs::directory_iterator entry(host_paths::NativePath(agent_folder), code), end;
       !code && entry != end; entry.increment(code)) {
    const std::string name = host_paths::Utf8Path(entry->path().filename());
    if ((name == executable_name || IsAgentLibrary(name)) && entry->is_regular_file()) {
      fs::copy_file(entry->path(), host_paths::NativePath(host_paths::Join(folder, name)), code);
      if (code) break;
    }
  }
  executable_ = host_paths::Join(folder, executable_name);
  const std::string plugins = host_paths::Join(folder, kPluginsFolder);
  const fs::path plugin_from = host_paths::NativePath(plugin_path);
  plugin_ = host_paths::Join(plugins, host_paths::Utf8Path(plugin_from.filename()));
  if (!code) fs::create_directory(host_paths::NativePath(plugins), code);
  if (!code) fs::copy_file(plugin_from, host_paths::NativePath(plugin_), code);
  const std::string local_name = LocalFileName(plcId);
  if (!code && !local_name.empty()) {
    CopyLocalFile(plugin_from.parent_path() / host_paths::NativePath(local_name),
                  host_paths::NativePath(host_paths::Join(plugins, local_name)), code);
  }
  if (code) {
    *error =
        "cannot copy the agent folder " + agent_folder + " to " + folder + ": " + code.message();
  } else if (!CopyDatabase(host_paths::Join(agent_folder, kStoreDatabase),
                           host_paths::Join(folder, kStoreDatabase), error)) {
    *error = "cannot copy the store database: " + *error;
  } else {
    return true;
  }
  std::string ignored;
  Remove(&ignored);
  return false;
}

bool ScratchAgent::Remove(std::string* error) { return folder_.Remove(error); }

std::string ScratchAgent::LocalFile(const std::string& plcId) const {
  return host_paths::Join(host_paths::Join(folder_.path(), kPluginsFolder), LocalFileName(plcId));
}
