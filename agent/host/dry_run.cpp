#include "agent/host/dry_run.h"

#include <json/json.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "agent/host/exit_status.h"
#include "agent/host/glosses.h"
#include "agent/host/host_files.h"
#include "agent/host/host_platform.h"
#include "agent/host/local_file_summary.h"
#include "agent/host/scratch_agent.h"
#include "platform/win_api.h"

namespace {

constexpr int kListCount = 8;

// The plug-in's texts that tell how its run went, after its "EDRWhitelist:" prefix.
constexpr char kLogPrefix[] = "EDRWhitelist:";
constexpr char kRefusedStart[] = "Policy refused:";
constexpr char kNoPlcIdText[] = "GetParam plcId failed!";
constexpr char kLocalReadText[] = "Read the local policy XML file to complete!";
constexpr char kLocalNotLoadedStart[] = "Load XML failure! path=";
constexpr char kEmptyText[] = "New Policy is empty!";
constexpr char kUnchangedText[] = "EDRWhiteList policy processing completion,policy no change!";
constexpr char kStoredText[] = "Policy content is writen to db succesful!";
constexpr char kSkippedStart[] = "Rule skipped, a value is too long for its field! ";
constexpr char kSaveFailureStart[] = "Local policy XML file save failure! ";
// The store library's reason on its debugger output, and SQLite's words for a full disk.
constexpr char kStoreLinePrefix[] = "edrtelmStore: ";
constexpr char kStoreDiskFull[] = "database or disk is full";
constexpr char kFromPolicy[] = "delivered policy";
// The plug-in's names of the lists in its log lines, in list-index order.
constexpr const char* kListNames[kListCount] = {
    "process white list", "IP address white list", "registry key white list", "DNS white list",
    "process black list", "IP address black list", "registry key black list", "DNS black list"};

// The summary's key of a list: white0..white3, black0..black3, by list kind.
std::string ListKey(int list) { return (list < 4 ? "white" : "black") + std::to_string(list % 4); }

// A rule the plug-in left out, as its line tells it.
struct LeftOutRule {
  int list = -1;
  std::string field, length, limit, source;
};

// What the plug-in's events in the copy told.
struct RunFacts {
  enum class PlcId { kAccepted, kRefused, kMissing } plcId = PlcId::kAccepted;
  enum class LocalFile { kNotRead, kRead, kNotLoaded } local_file = LocalFile::kNotRead;
  enum class Change { kNotCompared, kUnchanged, kChanged };
  Change lists[kListCount] = {};
  int skipped_from_policy[kListCount] = {};
  int skipped_from_file[kListCount] = {};  // rules of the local file that could not be read
  std::vector<LeftOutRule> left_out;
  bool empty = false;
  bool unchanged = false;
  bool stored = false;
  std::vector<Json::Value> notifications;
  // The line of a failure that the scratch copy's own disk caused (it is full), when one did:
  // an apply in the agent folder would not have met it.
  std::string scratch_disk_full;
};

// Whether a line names a path in the scratch copy: by the copy's folder name, which is its
// own, since the system may spell the temporary folder above it in another way (a link, a
// short name on Windows).
bool InScratchCopy(const std::string& line, const std::string& scratch_folder) {
  const std::string name = scratch_folder.substr(host_paths::LastSeparator(scratch_folder) + 1);
  return line.find(name + host_paths::kSeparator) != std::string::npos;
}

// Whether a reason "... failed, error <n>" names a system error of a full disk.
bool NamesFullDisk(const std::string& reason) {
  for (const unsigned code :
       {static_cast<unsigned>(ERROR_DISK_FULL), static_cast<unsigned>(ERROR_HANDLE_DISK_FULL)}) {
    if (reason.find("failed, error " + std::to_string(code) + ",") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The text of `line` from after `start` up to `end` (to its end when `end` is empty).
std::string Between(const std::string& line, const std::string& start, const std::string& end) {
  size_t from = line.find(start);
  if (from == std::string::npos) return std::string();
  from += start.size();
  const size_t to = end.empty() ? std::string::npos : line.find(end, from);
  return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// "source=... list=... field=... length=... limit=...": the list's name holds blanks.
void ReadSkippedRule(const std::string& line, RunFacts* facts) {
  LeftOutRule rule;
  rule.source = Between(line, "source=", " list=");
  const std::string list = Between(line, " list=", " field=");
  rule.field = Between(line, " field=", " length=");
  rule.length = Between(line, " length=", " limit=");
  rule.limit = Between(line, " limit=", "");
  for (int i = 0; i < kListCount; ++i) {
    if (list == kListNames[i]) rule.list = i;
  }
  if (rule.list < 0) return;
  (rule.source == kFromPolicy ? facts->skipped_from_policy : facts->skipped_from_file)[rule.list]++;
  facts->left_out.push_back(rule);
}

void ReadLogLine(const std::string& text, const std::string& scratch_folder, RunFacts* facts) {
  int list = 0;
  bool changed = false;
  if (ListChangeOfLogLine(text, &list, &changed)) {
    facts->lists[list] = changed ? RunFacts::Change::kChanged : RunFacts::Change::kUnchanged;
    return;
  }
  if (text.rfind(kLogPrefix, 0) != 0) return;
  const std::string message = text.substr(sizeof(kLogPrefix) - 1);
  if (message.rfind(kRefusedStart, 0) == 0) {
    facts->plcId = RunFacts::PlcId::kRefused;
  } else if (message == kNoPlcIdText) {
    facts->plcId = RunFacts::PlcId::kMissing;
  } else if (message == kLocalReadText) {
    facts->local_file = RunFacts::LocalFile::kRead;
  } else if (message.rfind(kLocalNotLoadedStart, 0) == 0) {
    facts->local_file = RunFacts::LocalFile::kNotLoaded;
  } else if (message == kEmptyText) {
    facts->empty = true;
  } else if (message == kUnchangedText) {
    facts->unchanged = true;
  } else if (message == kStoredText) {
    facts->stored = true;
  } else if (message.rfind(kSkippedStart, 0) == 0) {
    ReadSkippedRule(message.substr(sizeof(kSkippedStart) - 1), facts);
  } else if (message.rfind(kSaveFailureStart, 0) == 0 && NamesFullDisk(message) &&
             InScratchCopy(message, scratch_folder)) {
    facts->scratch_disk_full = message;
  }
}

// The store library's line of a batch or an open that failed for a full disk, in the copy.
void ReadDebugLine(const std::string& text, const std::string& scratch_folder, RunFacts* facts) {
  if (text.rfind(kStoreLinePrefix, 0) == 0 && text.find(kStoreDiskFull) != std::string::npos &&
      InScratchCopy(text, scratch_folder)) {
    facts->scratch_disk_full = text;
  }
}

// Reads the copy's host's events in their order: its debug lines (when asked for) and the
// plug-in's failure lines are shown as they came, with the policy step's result; the rest
// becomes facts.
RunFacts ReadEvents(const std::string& json_lines, const DryRunRequest& request,
                    const std::string& scratch_folder, HostOutput& output) {
  RunFacts facts;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  std::istringstream lines(json_lines);
  for (std::string line; std::getline(lines, line);) {
    Json::Value event;
    if (!reader->parse(line.data(), line.data() + line.size(), &event, nullptr) ||
        !event.isObject()) {
      continue;
    }
    const std::string kind = event["event"].asString();
    if (kind == "debug") {
      ReadDebugLine(event["text"].asString(), scratch_folder, &facts);
      if (request.debug_output) output.Debug(event["text"].asString());
    } else if (kind == "log") {
      const uint32_t level = event["level"].asUInt();
      ReadLogLine(event["text"].asString(), scratch_folder, &facts);
      if (IsFailureLevel(level) && output.WantsLevel(level)) {
        output.Log(event["module"].asUInt(), level, event["text"].asString());
      }
    } else if (kind == "notify") {
      facts.notifications.push_back(event);
    } else if (kind == "result" && event["step"].asString() == "policy") {
      output.Result("policy", event["result"].asInt());
    }
  }
  return facts;
}

// The rules per list of the copy's local file, once the run has ended: after a run that left
// the policy unchanged or stored it, they are the rules the plug-in kept.
std::map<std::string, int> RulesOfFile(const std::string& file) {
  std::map<std::string, int> rules;
  std::string bytes;
  if (!ReadWholeFile(file, &bytes)) return rules;
  for (const auto& count : CountLocalFileRules(bytes).lists) {
    rules[count.first] = std::stoi(count.second);
  }
  return rules;
}

const char* ChangeName(RunFacts::Change change) {
  switch (change) {
    case RunFacts::Change::kUnchanged:
      return "unchanged";
    case RunFacts::Change::kChanged:
      return "changed";
    default:
      return "not-compared";
  }
}

void PrintReport(const DryRunRequest& request, const RunFacts& facts,
                 const std::map<std::string, int>& kept_rules, HostOutput& output) {
  static const char* const kPlcIdStates[] = {"accepted", "refused", "missing"};
  output.Record("plcId",
                {{"plcId", request.plcId}, {"state", kPlcIdStates[static_cast<int>(facts.plcId)]}});

  const std::string local_name = LocalFileName(request.plcId);
  std::vector<std::pair<std::string, std::string>> local;
  if (!local_name.empty()) {
    const std::string plugin = host_paths::Absolute(request.plugin_path);
    const size_t slash = host_paths::LastSeparator(plugin);
    local.emplace_back("path", host_paths::Join(plugin.substr(0, slash), local_name));
  }
  std::string local_state = "not-read";
  if (facts.local_file == RunFacts::LocalFile::kRead) {
    local_state = "read";
  } else if (facts.local_file == RunFacts::LocalFile::kNotLoaded) {
    std::error_code code;
    local_state =
        !local.empty() && std::filesystem::exists(host_paths::NativePath(local[0].second), code)
            ? "unreadable"
            : "none";
  }
  local.emplace_back("state", local_state);
  output.Record("local", local);

  if (facts.plcId == RunFacts::PlcId::kAccepted) {
    // The plug-in's lists are known once its run ended as unchanged, stored or empty.
    const bool kept_known = facts.unchanged || facts.stored || facts.empty;
    for (int list = 0; list < kListCount; ++list) {
      std::string kept = "unknown";
      std::string received = "unknown";
      if (kept_known) {
        const auto found = kept_rules.find(ListKey(list));
        int count = facts.empty || found == kept_rules.end() ? 0 : found->second;
        // An unchanged policy's file is the agent folder's: its rules that could not be read
        // were not compared.
        if (facts.unchanged) count -= facts.skipped_from_file[list];
        kept = std::to_string(count);
        received = std::to_string(count + facts.skipped_from_policy[list]);
      }
      output.Record("list", {{"list", ListKey(list)},
                             {"name", kListNames[list]},
                             {"received", received},
                             {"kept", kept},
                             {"left-out", std::to_string(facts.skipped_from_policy[list])},
                             {"change", ChangeName(facts.lists[list])}});
    }
  }
  for (const LeftOutRule& rule : facts.left_out) {
    output.Record("left-out", {{"list", ListKey(rule.list)},
                               {"field", rule.field},
                               {"length", rule.length},
                               {"limit", rule.limit},
                               {"reason", "value too long"},
                               {"source", rule.source}});
  }

  bool any_changed = false;
  for (const RunFacts::Change change : facts.lists) {
    any_changed = any_changed || change == RunFacts::Change::kChanged;
  }
  const char* state = facts.empty       ? "empty"
                      : facts.unchanged ? "unchanged"
                      : any_changed     ? "changed"
                                        : "not-compared";
  const char* write = facts.stored ? "done" : any_changed && !facts.unchanged ? "failed" : "none";
  output.Record("change", {{"state", state}, {"write", write}});

  for (const Json::Value& notify : facts.notifications) {
    output.Notification(notify["code"].asInt(), notify["maxCode"].asInt(),
                        notify["minCode"].asInt(), notify["message"].asString());
  }
  if (facts.notifications.empty()) output.Record("notify", {{"state", "none"}});
}

// Why the plug-in library cannot be copied, or empty when it is a file.
std::string WhyNoPlugin(const std::string& path) {
  std::error_code code;
  const std::filesystem::file_status status =
      std::filesystem::status(host_paths::NativePath(path), code);
  if (!std::filesystem::exists(status)) return "no such file";
  return std::filesystem::is_regular_file(status) ? std::string() : "it is not a regular file";
}

}  // namespace

int RunDryRun(const DryRunRequest& request, HostOutput& output) {
  const std::string no_plugin = WhyNoPlugin(request.plugin_path);
  if (!no_plugin.empty()) {
    output.Error("cannot load the plug-in library " + request.plugin_path + ": " + no_plugin);
    return kExitNoPlugin;
  }
  ScratchAgent scratch;
  std::string error;
  if (!scratch.Make(ExecutableFolder(), ExecutableName(), request.plugin_path, request.plcId,
                    &error)) {
    output.Error("the dry run has no scratch copy of the agent folder: " + error);
    return kExitNoDryRun;
  }
  // Asked to stop: the scratch copy goes on the way out, and the caller ends as asked.
  if (host_platform::StopSignal() != 0) return kExitNoDryRun;
  // The debugger output too, where the store library tells why a batch failed.
  std::vector<std::string> arguments = {"--json", "--debug-output", "--plugin=" + scratch.plugin()};
  arguments.insert(arguments.end(), {"--", "apply", request.policy_file});
  std::string events;
  int status = -1;
  if (!host_platform::RunProgram(scratch.executable(), arguments, &events, &status, &error)) {
    output.Error("the dry run's host cannot be run: " + error);
    return kExitNoDryRun;
  }
  if (host_platform::StopSignal() != 0) return kExitNoDryRun;
  // The copy's host said what stopped it (on the standard error they share).
  if (status == kExitUsage || status == kExitBadPolicy || status == kExitNoPlugin) return status;
  if (status != kExitOk && status != kExitPluginFailure) {
    output.Error("the dry run's host ended with status " + std::to_string(status) +
                 " before it could tell what the run did");
    return kExitNoDryRun;
  }
  const RunFacts facts = ReadEvents(events, request, scratch.folder(), output);
  if (!facts.scratch_disk_full.empty()) {
    // Not the policy's verdict: the agent folder's disk is another.
    output.Error("the dry run's scratch copy in " + scratch.folder() +
                 " ran out of disk space, so it cannot tell what an apply would do (" +
                 facts.scratch_disk_full + "); free space in the temporary folder or set TMPDIR");
    return kExitNoDryRun;
  }
  PrintReport(request, facts, RulesOfFile(scratch.LocalFile(request.plcId)), output);
  const std::string folder = scratch.folder();
  if (!scratch.Remove(&error)) {
    output.Error("the dry run's scratch copy " + folder + " cannot be removed: " + error);
  }
  return status;
}
