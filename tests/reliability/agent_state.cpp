#include "tests/reliability/agent_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/support/sqlite_rows.h"
#include "tests/support/temp_dir.h"

namespace edr_reliability {

namespace {

// The size check must come first: for "a" and ".tmp" the unsigned 1 - 4 would wrap, and compare
// would throw.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The store's files: the database and SQLite's two companions in WAL mode.
const char* const kStoreFiles[] = {"WhiteList.dat", "WhiteList.dat-wal", "WhiteList.dat-shm"};

}  // namespace

ChildResult RunEdrhost(const edr_host_test::AgentCopy& agent, const std::vector<std::string>& args,
                       const ChildOptions& options, const KillPoint& kill) {
  std::vector<std::string> all = {"--json", "--debug-output"};
  all.insert(all.end(), args.begin(), args.end());
  return RunChild(agent.Path("edrhost"), all, options, kill);
}

std::vector<Json::Value> EventsOf(const ChildResult& run) {
  std::string whole_lines;
  for (const OutputLine& line : run.lines) {
    // A child killed while it wrote leaves its last line cut short.
    if (run.killed && &line == &run.lines.back() && !EndsWith(run.out, "\n")) break;
    whole_lines += line.text + "\n";
  }
  return edr_host_test::ParseJsonLines(whole_lines);
}

std::vector<std::string> LogTexts(const std::vector<Json::Value>& events, int level) {
  std::vector<std::string> texts;
  for (const Json::Value& event : events) {
    // The level must match exactly; it is neither a threshold nor a bit mask, so 0x20000 does not
    // bring in lines at 0x80000.
    if (event["event"].asString() == "log" && event["level"].asInt() == level) {
      texts.push_back(event["text"].asString());
    }
  }
  return texts;
}

std::vector<std::string> DebugTexts(const std::vector<Json::Value>& events) {
  std::vector<std::string> texts;
  for (const Json::Value& event : events) {
    if (event["event"].asString() == "debug") texts.push_back(event["text"].asString());
  }
  return texts;
}

bool AnyContains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

bool CompletionAfterFailure(const std::vector<Json::Value>& events) {
  bool failed = false;
  for (const Json::Value& event : events) {
    if (event["event"].asString() != "log") continue;
    // Set before the text check, so a failure-level line that itself holds the completion text
    // counts too. A completion followed by a failure gives false.
    if (event["level"].asInt() == kFailureLevel) failed = true;
    if (failed && event["text"].asString().find(kSaveCompleted) != std::string::npos) return true;
  }
  return false;
}

std::optional<double> TimeOfLine(const ChildResult& run, const std::string& part) {
  for (const OutputLine& line : run.lines) {
    if (line.text.find(part) != std::string::npos) return line.at_ms;
  }
  return std::nullopt;
}

TableCounts CountPolicyRows(const std::string& database, const std::string& plcId) {
  // Starts at all zeros, so a missing store compares equal to TableCounts{}, as does one whose
  // rows were all deleted.
  TableCounts counts{};
  if (!edr_test::FileExists(database)) return counts;
  const edr_test::SqliteRows store(database);
  for (size_t i = 0; i < counts.size(); ++i) {
    // A missing table counts as 0 here; MissingRules is the check that tells it from an empty one.
    counts[i] = store.CountWhere(edr_test::kPolicyTables[i], "PolicyId", plcId).value_or(0);
  }
  return counts;
}

std::string MissingRules(const std::string& database, const PolicyShape& shape) {
  if (!edr_test::FileExists(database)) return "no store";
  const edr_test::SqliteRows store(database);
  for (size_t i = 0; i < edr_test::kPolicyTables.size(); ++i) {
    const std::string table = edr_test::kPolicyTables[i];
    if (!store.HasTable(table)) return "no table " + table;
    // A set hides duplicates: a rule stored twice passes here and shows only in CountPolicyRows.
    // Extra rows under the same PolicyId pass as well.
    std::set<std::string> stored;
    for (const edr_test::SqlRow& row : store.Query(
             std::string("SELECT ") + kKeyColumns[i] + " FROM " + table + " WHERE PolicyId = ?1",
             {shape.plcId})) {
      stored.insert(row.at(0).text);
    }
    // The index i has to mean the same table in kPolicyTables, kKeyColumns and RuleKeys.
    for (const std::string& key : RuleKeys(shape, i)) {
      if (stored.count(key) == 0) return std::string(table).append(" lacks ").append(key);
    }
  }
  return "";
}

std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : edr_test::FolderEntries(folder)) {
    if (EndsWith(name, ".tmp")) names.push_back(name);
  }
  return names;
}

std::vector<std::string> ClosingMarkers(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : edr_test::FolderEntries(folder)) {
    if (EndsWith(name, ".closing")) names.push_back(name);
  }
  return names;
}

AgentSnapshot::AgentSnapshot(const edr_host_test::AgentCopy& agent, const std::string& plcId)
    : plugin_folder_(agent.Path("plugins")) {
  std::vector<std::string> paths;
  for (const char* name : kStoreFiles) paths.push_back(agent.Path(name));
  paths.push_back(agent.LocalPolicyFile(plcId));
  for (const std::string& path : paths) {
    // No value marks a file that was absent, which differs from an empty file, saved as an empty
    // string.
    Saved saved{path, std::nullopt};
    if (edr_test::FileExists(path)) saved.bytes = edr_test::ReadFileBytes(path);
    files_.push_back(saved);
  }
}

void AgentSnapshot::Restore() const {
  for (const std::string& name : TemporaryFiles(plugin_folder_)) {
    std::remove((plugin_folder_ + "/" + name).c_str());
  }
  for (const std::string& name : ClosingMarkers(plugin_folder_)) {
    std::remove((plugin_folder_ + "/" + name).c_str());
  }
  for (const Saved& saved : files_) {
    std::remove(saved.path.c_str());
    if (saved.bytes) edr_test::WriteFileBytes(saved.path, *saved.bytes);
  }
}

}  // namespace edr_reliability
