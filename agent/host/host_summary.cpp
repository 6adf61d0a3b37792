#include "agent/host/host_summary.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "agent/host/host_files.h"
#include "agent/host/host_platform.h"
#include "agent/host/local_file_summary.h"
#include "agent/host/sha256.h"
#include "agent/host/store_view.h"
#include "xml/xml_text.h"

namespace {

// Every local policy file in the plug-in's folder, sorted by name.
std::vector<std::string> LocalFilesIn(const std::string& plugin_folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(host_paths::NativePath(plugin_folder), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = host_paths::Utf8Path(entry->path().filename());
    if (name.rfind("TrustFile_", 0) == 0 && name.size() > 14 &&
        name.compare(name.size() - 4, 4, ".xml") == 0) {
      files.push_back(plugin_folder + name);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Reads a local file and works out what a summary tells of it; false when it cannot be read.
bool LookAt(const std::string& file) {
  KnownLocalFile& known = KnownLocalFileAt(file);
  if (!known.Read()) return false;
  known.WorkOut();
  return true;
}

// The rules per list and the path and digest of one local policy file, or that it is gone.
void PrintLocalFile(const std::string& file, bool readable, HostOutput& output) {
  if (!readable) {
    output.Record("file", {{"path", file}, {"state", "none"}});
    return;
  }
  KnownLocalFile& known = KnownLocalFileAt(file);
  const LocalFileRules& rules = known.Rules();
  if (rules.too_deep) {
    output.Error("the local policy file " + file + " nests deeper than " +
                 std::to_string(kMaxXmlNesting) + " levels; its rules are not counted");
  }
  if (rules.too_many_attributes) {
    output.Error("the local policy file " + file + " has an element of more than " +
                 std::to_string(kMaxXmlAttributes) + " attributes; its rules are not counted");
  }
  output.Record("rules", rules.lists);
  output.Record("file", {{"path", file}, {"sha256", known.Digest()}});
}

}  // namespace

void LookAhead(const std::string& plugin_folder) {
  try {
    for (const std::string& file : LocalFilesIn(plugin_folder)) LookAt(file);
  } catch (...) {
    // What is not known yet is read when the steps look.
  }
}

Observation Observe(const std::string& plugin_folder) {
  Observation seen;
  seen.rows = CountTableRows(host_paths::Join(ExecutableFolder(), "WhiteList.dat"));
  seen.files = LocalFilesIn(plugin_folder);
  for (const std::string& file : seen.files) seen.readable.push_back(LookAt(file));
  return seen;
}

std::string StateOf(const Observation& seen) {
  std::string state;
  for (const auto& count : seen.rows) {
    state += count.first + "=" + std::to_string(count.second) + "\n";
  }
  for (size_t i = 0; i < seen.files.size(); ++i) {
    // A file listed but gone by now counts as empty, as it always has.
    state +=
        seen.files[i] + "=" +
        (seen.readable[i] ? KnownLocalFileAt(seen.files[i]).Digest() : Sha256Hex(std::string())) +
        "\n";
  }
  return state;
}

void PrintSummary(const PolicyState& policy, const std::string& plugin_folder,
                  const Observation& seen, HostOutput& output) {
  output.Step("summary");
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& count : seen.rows) {
    rows.emplace_back(count.first, std::to_string(count.second));
  }
  output.Record("rows", rows);
  const std::string delivered =
      policy.delivered ? plugin_folder + "TrustFile_" + policy.plcId + ".xml" : std::string();
  if (!delivered.empty()) {
    const auto listed = std::find(seen.files.begin(), seen.files.end(), delivered);
    // A delivered file that the folder's listing leaves out (gone, or not named as one) is
    // looked at by its name.
    PrintLocalFile(
        delivered,
        listed != seen.files.end()
            ? static_cast<bool>(seen.readable[static_cast<size_t>(listed - seen.files.begin())])
            : LookAt(delivered),
        output);
  }
  for (size_t i = 0; i < seen.files.size(); ++i) {
    if (seen.files[i] != delivered) PrintLocalFile(seen.files[i], seen.readable[i], output);
  }
  if (delivered.empty() && seen.files.empty()) {
    output.Record("file", {{"path", plugin_folder + "TrustFile_*.xml"}, {"state", "none"}});
  }
}
