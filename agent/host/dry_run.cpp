#include "agent/host/dry_run.h"

#include <json/json.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "agent/host/dropped_lists.h"
#include "agent/host/exit_status.h"
#include "agent/host/glosses.h"
#include "agent/host/host_files.h"
#include "agent/host/host_platform.h"
#include "agent/host/local_file_summary.h"
#include "agent/host/plugin_log_lines.h"
#include "agent/host/rule_changes.h"
#include "agent/host/scratch_agent.h"
#include "platform/win_api.h"

namespace {

constexpr int kListCount = kPluginLogListCount;
static_assert(kRuleListCount == kListCount, "one list index");

// The store library's reason on its debugger output, and SQLite's words for a full disk.
constexpr char kStoreLinePrefix[] = "edrtelmStore: ";
constexpr char kStoreDiskFull[] = "database or disk is full";

// The summary's key of a list: white0..white3, black0..black3, by list kind.
std::string ListKey(int list) { return (list < 4 ? "white" : "black") + std::to_string(list % 4); }

// A rule the plug-in left out, as its line tells it.
struct LeftOutRule {
  // Stays -1 until the list's name is recognised; ReadSkippedRule stores no rule that still has
  // -1, so PrintReport can pass it to ListKey.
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

// Whether a reason "<step> failed, error <n>[, ...]" names a system error of a full disk.
bool NamesFullDisk(const std::string& reason) {
  for (const unsigned code :
       {static_cast<unsigned>(ERROR_DISK_FULL), static_cast<unsigned>(ERROR_HANDLE_DISK_FULL)}) {
    const std::string error = "failed, error " + std::to_string(code);
    const size_t at = reason.find(error);
    if (at == std::string::npos) continue;
    const size_t after = at + error.size();
    if (after == reason.size() || reason[after] == ',') return true;
  }
  return false;
}

// A rule left out, from the values of its line (kRuleSkippedFormat).
void ReadSkippedRule(const std::vector<std::string>& values, RunFacts* facts) {
  LeftOutRule rule;
  rule.source = values[0];
  rule.field = values[2];
  rule.length = values[3];
  rule.limit = values[4];
  for (int i = 0; i < kListCount; ++i) {
    if (values[1] == kListNameTexts[i].utf8) rule.list = i;
  }
  if (rule.list < 0) return;
  (rule.source == kFromDeliveredPolicy.utf8 ? facts->skipped_from_policy
                                            : facts->skipped_from_file)[rule.list]++;
  facts->left_out.push_back(rule);
}

void ReadLogLine(const std::string& text, const std::string& scratch_folder, RunFacts* facts) {
  int list = 0;
  bool changed = false;
  if (ListChangeOfLogLine(text, &list, &changed)) {
    facts->lists[list] = changed ? RunFacts::Change::kChanged : RunFacts::Change::kUnchanged;
    return;
  }
  std::string message;
  if (!PluginMessageOf(text, &message)) return;
  std::vector<std::string> values;
  if (MatchLogFormat(message, kPolicyTooDeepFormat, &values) ||
      MatchLogFormat(message, kPolicyTooManyAttributesFormat, &values) ||
      MatchLogFormat(message, kPlcIdTooLongFormat, &values) ||
      MatchLogFormat(message, kPlcIdNoFileNameFormat, &values) ||
      MatchLogFormat(message, kCloseUnfinishedFormat, &values) ||
      MatchLogFormat(message, kLocalFileTakenFormat, &values)) {
    facts->plcId = RunFacts::PlcId::kRefused;
  } else if (IsLogText(message, kNoPlcIdText)) {
    facts->plcId = RunFacts::PlcId::kMissing;
  } else if (IsLogText(message, kLocalFileReadText)) {
    facts->local_file = RunFacts::LocalFile::kRead;
  } else if (MatchLogFormat(message, kLocalFileNotLoadedFormat, &values)) {
    facts->local_file = RunFacts::LocalFile::kNotLoaded;
  } else if (IsLogText(message, kPolicyEmptyText)) {
    facts->empty = true;
  } else if (IsLogText(message, kPolicyUnchangedText)) {
    facts->unchanged = true;
  } else if (IsLogText(message, kPolicyStoredText)) {
    facts->stored = true;
  } else if (MatchLogFormat(message, kRuleSkippedFormat, &values)) {
    ReadSkippedRule(values, facts);
  } else if (MatchLogFormat(message, kLocalFileSaveFailureFormat, &values) &&
             NamesFullDisk(values[0]) && InScratchCopy(values[1], scratch_folder)) {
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
  // An unreadable file gives an empty map, which PrintReport takes as 0 rules for each list.
  if (!ReadWholeFile(file, &bytes)) return rules;
  for (const auto& count : CountLocalFileRules(bytes).lists) {
    rules[count.first] = std::stoi(count.second);
  }
  return rules;
}

// The default case covers kNotCompared, the state of a list for which no change line was logged.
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

// What the policy adds to and removes from each list, against the agent folder's local file
// (`local_before`, the copy's before the run; null when there was none): known when the run
// stored the policy (its file in the copy then holds the new rules), or changed nothing
// (unchanged, or empty); false otherwise.
bool ChangesOfRules(const RunFacts& facts, const std::string* local_before,
                    const std::string& copy_local_path, RuleChanges (&changes)[kListCount]) {
  if (!facts.stored && !facts.unchanged && !facts.empty) return false;
  if (!facts.stored) return true;
  // The plug-in compares with what it could read of the file: with nothing when it read none.
  std::vector<std::string> before[kListCount];
  if (facts.local_file == RunFacts::LocalFile::kRead &&
      (local_before == nullptr || !ReadLocalFileRules(*local_before, before))) {
    return false;
  }
  std::vector<std::string> after[kListCount];
  std::string bytes;
  if (!ReadWholeFile(copy_local_path, &bytes) || !ReadLocalFileRules(bytes, after)) return false;
  for (int list = 0; list < kListCount; ++list)
    changes[list] = CompareRules(before[list], after[list]);
  return true;
}

// What a policy without a plcId needs; the plug-in's rule for one, in words.
constexpr char kPlcIdToAdd[] =
    "a plcId attribute on the policy's root element, of at most 35 characters that can serve "
    "as a file name";

void PrintReport(const DryRunRequest& request, const RunFacts& facts,
                 const std::map<std::string, int>& kept_rules, const std::string* local_before,
                 const std::string& copy_local_path, HostOutput& output) {
  static const char* const kPlcIdStates[] = {"accepted", "refused", "missing"};
  std::vector<std::pair<std::string, std::string>> plcId = {
      {"plcId", request.plcId}, {"state", kPlcIdStates[static_cast<int>(facts.plcId)]}};
  if (facts.plcId == RunFacts::PlcId::kMissing) plcId.emplace_back("add", kPlcIdToAdd);
  output.Record("plcId", plcId);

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

  const bool accepted = facts.plcId == RunFacts::PlcId::kAccepted;
  if (accepted) {
    RuleChanges changes[kListCount];
    const bool changes_known = ChangesOfRules(facts, local_before, copy_local_path, changes);
    const std::vector<DroppedList> dropped =
        request.policy != nullptr ? FindDroppedLists(*request.policy) : std::vector<DroppedList>();
    int not_kept[kListCount] = {};
    for (const DroppedList& list : dropped) {
      not_kept[list.list] += static_cast<int>(list.rules.size());
    }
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
      const std::string unknown = "unknown";
      output.Record(
          "list",
          {{"list", ListKey(list)},
           {"name", kListNameTexts[list].utf8},
           {"received", received},
           {"kept", kept},
           {"left-out", std::to_string(facts.skipped_from_policy[list])},
           {"change", ChangeName(facts.lists[list])},
           {"added", changes_known ? std::to_string(changes[list].added.size()) : unknown},
           {"removed", changes_known ? std::to_string(changes[list].removed.size()) : unknown},
           {"dropped", std::to_string(not_kept[list])}});
    }
    for (int list = 0; list < kListCount; ++list) {
      for (const std::string& rule : changes[list].added) {
        output.Record("added", {{"list", ListKey(list)}, {"rule", rule}});
      }
      for (const std::string& rule : changes[list].removed) {
        output.Record("removed", {{"list", ListKey(list)}, {"rule", rule}});
      }
    }
    for (const DroppedList& list : dropped) {
      output.Record("dropped", {{"list", ListKey(list.list)},
                                {"name", kListNameTexts[list.list].utf8},
                                {"element", std::to_string(list.element)},
                                {"kept-element", std::to_string(list.replaced_by)},
                                {"rules", std::to_string(list.rules.size())}});
      for (const std::string& rule : list.rules) {
        output.Record("not-kept", {{"list", ListKey(list.list)},
                                   {"element", std::to_string(list.element)},
                                   {"rule", rule}});
      }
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
  // A policy the intake did not read is not compared, whatever the run said after it.
  const char* state = !accepted         ? "not-compared"
                      : facts.empty     ? "empty"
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
  // The error_code form reports an absent path through the status instead of throwing. Links are
  // followed, so a link to a regular file passes.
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
  // The local file as the copy's plug-in reads it, for the rules that the policy changes.
  const std::string copy_local_path = scratch.LocalFile(request.plcId);
  std::string local_before;
  const bool had_local_file = ReadWholeFile(copy_local_path, &local_before);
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
  PrintReport(request, facts, RulesOfFile(copy_local_path),
              had_local_file ? &local_before : nullptr, copy_local_path, output);
  const std::string folder = scratch.folder();
  if (!scratch.Remove(&error)) {
    output.Error("the dry run's scratch copy " + folder + " cannot be removed: " + error);
  }
  return status;
}
