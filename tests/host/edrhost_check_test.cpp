// edrhost check FILE, the dry run: the real plug-in applies the policy in a scratch copy of
// the agent folder, and the report tells per list what it received, kept and left out, whether
// the policy counts as changed, and what it would announce. The agent folder stays as it was,
// and a real apply afterwards does what the report said.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"
#include "tests/host/check_process.h"

namespace edr_host_test {
namespace {

namespace fs = std::filesystem;

using edr_test::ReadFileBytes;
using edr_test::WriteFileBytes;

constexpr int kFailureLevel = 0x80000;

std::string Example(const std::string& name) {
  return std::string(EDR_EXAMPLES_FOLDER) + "/" + name;
}

std::string ListKey(int list) { return (list < 4 ? "white" : "black") + std::to_string(list % 4); }

// The plug-in's per-list change lines, in list-index order.
std::string ChangeLine(int list, bool changed) {
  static const char* const kKinds[] = {"进程", "IP地址", "注册表", "DNS"};
  return std::string("EDRWhitelist:") + kKinds[list % 4] + (list < 4 ? "白名单" : "黑名单") +
         (changed ? "已发生变化!" : "未发生变化!");
}

// Every file and folder below `folder` with its bytes ("<dir>" for a folder).
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries[name] = entry.is_directory() ? "<dir>" : ReadFileBytes(entry.path().string());
  }
  return entries;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& entries) {
  std::vector<std::string> names;
  names.reserve(entries.size());
  for (const auto& entry : entries) names.push_back(entry.first);
  return names;
}

std::vector<std::string> Messages(const std::vector<Json::Value>& events) {
  std::vector<std::string> messages;
  for (const Json::Value& notify : EventsOf(events, "notify")) {
    if (notify.isMember("message")) messages.push_back(notify["message"].asString());
  }
  return messages;
}

// The one record of a kind whose `key` is `value`.
Json::Value RecordOf(const std::vector<Json::Value>& events, const std::string& kind,
                     const std::string& key = "", const std::string& value = "") {
  Json::Value found;
  int count = 0;
  for (const Json::Value& event : EventsOf(events, kind)) {
    if (key.empty() || event[key].asString() == value) {
      found = event;
      ++count;
    }
  }
  EXPECT_EQ(count, 1) << kind << " " << key << "=" << value;
  return found;
}

class CheckTest : public ::testing::Test {
 protected:
  // edrhost ARGS... in the copy, with a temporary folder of the test's own, which must be
  // empty again afterwards: the scratch copy is gone.
  RunResult Run(const std::vector<std::string>& args) {
    const std::string temp = agent_.temp_dir() + "/tmp";
    fs::create_directories(temp);
    std::vector<std::string> env_args = {"TMPDIR=" + temp, agent_.Path("edrhost")};
    env_args.insert(env_args.end(), args.begin(), args.end());
    RunResult run = RunProgram("env", env_args);
    EXPECT_TRUE(fs::is_empty(temp)) << "the scratch copy is left in " << temp;
    return run;
  }
  std::vector<Json::Value> RunJson(std::vector<std::string> args, int exit_status) {
    args.insert(args.begin(), "--json");
    const RunResult run = Run(args);
    EXPECT_EQ(run.exit_status, exit_status) << run.err;
    EXPECT_EQ(run.err, "");
    return ParseJsonLines(run.out);
  }

  AgentCopy agent_;
};

// ---- What the dry run tells is what a real apply then does ----

struct CheckCase {
  const char* name;
  const char* before;  // a policy applied first, or null
  const char* file;
  const char* plcId;
  const char* change;                 // the report's change state
  const char* local_state;            // of the agent folder's local file
  int exit_status;                    // 5: the plug-in logged a failure (a rule left out)
  std::vector<std::string> left_out;  // per left-out rule: "list field length limit"
};

void PrintTo(const CheckCase& check, std::ostream* out) { *out << check.name; }

class CheckPredictsApplyTest : public CheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckPredictsApplyTest, LeavesTheFolderAsItWasAndTellsWhatTheApplyDoes) {
  const CheckCase& check = GetParam();
  // The earlier policy of each case logs a failure exactly when the checked one does.
  if (check.before != nullptr) {
    ASSERT_EQ(agent_.Run({"apply", Example(check.before)}).exit_status, check.exit_status);
  }
  const std::map<std::string, std::string> before = Snapshot(agent_.folder());

  const std::vector<Json::Value> report =
      RunJson({"check", Example(check.file)}, check.exit_status);
  // The store, its log and index, the lock file and the local files, byte for byte; nothing
  // added.
  const std::map<std::string, std::string> after = Snapshot(agent_.folder());
  EXPECT_EQ(Names(after), Names(before));
  EXPECT_TRUE(after == before) << "the agent folder changed";

  EXPECT_EQ(RecordOf(report, "plcId")["plcId"].asString(), check.plcId);
  EXPECT_EQ(RecordOf(report, "plcId")["state"].asString(), "accepted");
  EXPECT_EQ(RecordOf(report, "local")["path"].asString(), agent_.LocalPolicyFile(check.plcId));
  EXPECT_EQ(RecordOf(report, "local")["state"].asString(), check.local_state);
  const Json::Value change = RecordOf(report, "change");
  EXPECT_EQ(change["state"].asString(), check.change);
  EXPECT_EQ(change["write"].asString(), std::string(check.change) == "changed" ? "done" : "none");
  std::vector<std::string> left_out;
  for (const Json::Value& rule : EventsOf(report, "left-out")) {
    EXPECT_EQ(rule["reason"].asString(), "value too long");
    EXPECT_EQ(rule["source"].asString(), "delivered policy");
    left_out.push_back(rule["list"].asString() + " " + rule["field"].asString() + " " +
                       rule["length"].asString() + " " + rule["limit"].asString());
  }
  EXPECT_EQ(left_out, check.left_out);
  for (const Json::Value& log : EventsOf(report, "log")) {
    EXPECT_EQ(log["level"].asInt(), kFailureLevel) << "only failure lines are shown";
  }

  // The real apply, in the agent folder.
  const RunResult run = agent_.Run({"--json", "apply", Example(check.file)});
  EXPECT_EQ(run.exit_status, check.exit_status) << run.err;
  const std::vector<Json::Value> applied = ParseJsonLines(run.out);
  EXPECT_EQ(Messages(report), Messages(applied));
  if (Messages(report).empty()) {
    EXPECT_EQ(RecordOf(report, "notify")["state"].asString(), "none");
  }
  std::vector<std::string> apply_logs;
  size_t skipped = 0;
  for (const Json::Value& log : EventsOf(applied, "log")) {
    apply_logs.push_back(log["text"].asString());
    if (log["text"].asString().find("Rule skipped") != std::string::npos) ++skipped;
  }
  EXPECT_EQ(skipped, check.left_out.size());
  const Json::Value rules = EventsOf(applied, "rules").at(0);  // the delivered policy's file
  for (int list = 0; list < 8; ++list) {
    const Json::Value facts = RecordOf(report, "list", "list", ListKey(list));
    EXPECT_EQ(facts["kept"].asString(), rules[ListKey(list)].asString()) << ListKey(list);
    EXPECT_EQ(std::stoi(facts["received"].asString()),
              std::stoi(facts["kept"].asString()) + std::stoi(facts["left-out"].asString()));
    const bool changed = facts["change"].asString() == "changed";
    EXPECT_EQ(facts["change"].asString(), changed ? "changed" : "unchanged");
    EXPECT_NE(std::find(apply_logs.begin(), apply_logs.end(), ChangeLine(list, changed)),
              apply_logs.end())
        << ListKey(list) << " " << facts["change"].asString();
  }
}

const CheckCase kCheckCases[] = {
    {"FirstDelivery", nullptr, "policy-all-lists.xml", "demo-policy", "changed", "none", 0, {}},
    {"Unchanged",
     "policy-all-lists.xml",
     "policy-all-lists.xml",
     "demo-policy",
     "unchanged",
     "read",
     0,
     {}},
    {"BlackListsChanged",
     "policy-all-lists.xml",
     "policy-all-lists-changed.xml",
     "demo-policy",
     "changed",
     "read",
     0,
     {}},
    {"ValueTooLong",
     nullptr,
     "policy-awkward-values.xml",
     "awkward",
     "changed",
     "none",
     5,
     {"black0 Disposal 20 15"}},
    {"ValueTooLongUnchanged",
     "policy-awkward-values.xml",
     "policy-awkward-values.xml",
     "awkward",
     "unchanged",
     "read",
     5,
     {"black0 Disposal 20 15"}},
};

INSTANTIATE_TEST_SUITE_P(Policies, CheckPredictsApplyTest, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The text form carries the facts of --json ----

// The records of the report, whatever the form.
const std::vector<std::string> kReportKinds = {
    "plcId", "local", "list", "added", "removed", "dropped", "not-kept", "left-out", "change"};

// The name=value pairs of a text line after its kind, separated by two blanks.
Json::Value TextFields(const std::string& line, const std::string& kind) {
  Json::Value fields;
  fields["event"] = kind;
  std::string rest = line.substr(line.find_first_not_of(' ', 3 + kind.size()));
  for (size_t at = 0; at < rest.size();) {
    const size_t end = rest.find("  ", at);
    const std::string pair = rest.substr(at, end == std::string::npos ? end : end - at);
    fields[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    at = end == std::string::npos ? rest.size() : end + 2;
  }
  return fields;
}

std::vector<Json::Value> ReportOfJson(const std::vector<Json::Value>& events) {
  std::vector<Json::Value> report;
  for (const Json::Value& event : events) {
    if (std::find(kReportKinds.begin(), kReportKinds.end(), event["event"].asString()) !=
        kReportKinds.end())
      report.push_back(event);
  }
  return report;
}

std::vector<Json::Value> ReportOfText(const std::string& out) {
  std::vector<Json::Value> report;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    for (const std::string& kind : kReportKinds) {
      if (line.rfind("   " + kind + " ", 0) == 0) report.push_back(TextFields(line, kind));
    }
  }
  return report;
}

TEST_F(CheckTest, TextFormTellsTheSameFactsAsJson) {
  const std::string file = Example("policy-awkward-values.xml");
  const std::vector<Json::Value> json = RunJson({"check", file}, 5);
  const RunResult text = Run({"check", file});
  ASSERT_EQ(text.exit_status, 5) << text.err;
  EXPECT_EQ(text.out.rfind("== check " + file + "\n", 0), 0u) << text.out;

  const std::vector<Json::Value> from_json = ReportOfJson(json);
  EXPECT_EQ(ReportOfText(text.out), from_json) << text.out;
  size_t told = 0;  // plcId, local, eight lists, one left out, change
  for (const std::string kind : {"plcId", "local", "list", "left-out", "change"}) {
    told += EventsOf(json, kind).size();
  }
  EXPECT_EQ(told, 12u);
  // A first delivery adds every rule it keeps.
  size_t kept = 0;
  for (const Json::Value& list : EventsOf(json, "list"))
    kept += std::stoul(list["kept"].asString());
  EXPECT_EQ(EventsOf(json, "added").size(), kept);
  EXPECT_NE(text.out.find("\n   log     0x80000 failure   EDRWhitelist:Rule skipped, a value is "
                          "too long for its field! source=delivered policy list=process black "
                          "list field=Disposal length=20 limit=15\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n   notify  0x201  {\"jdata\":[{\"WhiteListUpdateType\":\"3\"}]"),
            std::string::npos)
      << text.out;
}

// ---- The rules a policy adds, removes and drops, in both forms ----

struct RuleCase {
  const char* name;
  const char* before;  // the body of a policy "p" applied first, or null
  const char* policy;  // the checked policy, whole
  int exit_status;
  std::vector<std::string> added;     // "list rule", in the report's order
  std::vector<std::string> removed;   // likewise
  std::vector<std::string> dropped;   // "list element kept-element rules"
  std::vector<std::string> not_kept;  // "list element rule"
};

void PrintTo(const RuleCase& rules, std::ostream* out) { *out << rules.name; }

class CheckRulesTest : public CheckTest, public ::testing::WithParamInterface<RuleCase> {};

std::string PolicyOf(const char* body) {
  return std::string("<policy plcId=\"p\">") + body + "</policy>";
}

TEST_P(CheckRulesTest, TellsThemInTextAndJsonAndTheApplyKeepsThem) {
  const RuleCase& rules = GetParam();
  const std::string file = agent_.temp_dir() + "/policy.xml";
  if (rules.before != nullptr) {
    WriteFileBytes(file, PolicyOf(rules.before));
    ASSERT_EQ(agent_.Run({"apply", file}).exit_status, 0);
  }
  WriteFileBytes(file, rules.policy);
  const std::vector<Json::Value> json = RunJson({"check", file}, rules.exit_status);
  const RunResult text = Run({"check", file});
  EXPECT_EQ(text.exit_status, rules.exit_status) << text.err;
  EXPECT_EQ(ReportOfText(text.out), ReportOfJson(json)) << text.out;

  const auto told = [&](const std::string& kind, const std::vector<std::string>& keys) {
    std::vector<std::string> lines;
    for (const Json::Value& record : EventsOf(json, kind)) {
      std::string line;
      for (const std::string& key : keys)
        line += (line.empty() ? "" : " ") + record[key].asString();
      lines.push_back(line);
    }
    return lines;
  };
  EXPECT_EQ(told("added", {"list", "rule"}), rules.added);
  EXPECT_EQ(told("removed", {"list", "rule"}), rules.removed);
  EXPECT_EQ(told("dropped", {"list", "element", "kept-element", "rules"}), rules.dropped);
  EXPECT_EQ(told("not-kept", {"list", "element", "rule"}), rules.not_kept);
  // Each list's counts are those of its rule records.
  for (const Json::Value& list : EventsOf(json, "list")) {
    const std::string key = list["list"].asString();
    const auto count = [&](const std::string& kind) {
      size_t n = 0;
      for (const Json::Value& record : EventsOf(json, kind)) {
        if (record["list"].asString() == key) {
          n += kind == "dropped" ? std::stoul(record["rules"].asString()) : 1;
        }
      }
      return std::to_string(n);
    };
    EXPECT_EQ(list["added"].asString(), count("added")) << key;
    EXPECT_EQ(list["removed"].asString(), count("removed")) << key;
    EXPECT_EQ(list["dropped"].asString(), count("dropped")) << key;
  }

  // The real apply keeps none of the rules the report says are not kept (each names
  // "dropped"), and holds each one it says is added.
  ASSERT_EQ(agent_.Run({"apply", file}).exit_status, rules.exit_status);
  const std::string local = ReadFileBytes(agent_.LocalPolicyFile("p"));
  EXPECT_EQ(local.find("dropped"), std::string::npos) << local;
  for (const std::string& added : rules.added) {
    const std::string first_field =
        added.substr(added.find(' ') + 1, added.find('"', added.find('"') + 1) - added.find(' '));
    EXPECT_NE(local.find(first_field), std::string::npos) << first_field << "\n" << local;
  }
}

const RuleCase kRuleCases[] = {
    {"FirstDeliveryAddsEveryRule",
     nullptr,
     "<policy plcId=\"p\"><list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\" "
     "Md5=\"0a\"/></list><list BlackListType=\"3\" state=\"enabled\"><item DnsType=\"1\" "
     "DnsName=\"evil.example\"/></list></policy>",
     0,
     {"white0 Name=\"a.exe\" Md5=\"0a\"", "black3 DnsType=\"1\" DnsName=\"evil.example\""},
     {},
     {},
     {}},
    {"AddsAndRemovesAgainstTheLocalFile",
     "<list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\"/><item Name=\"b.exe\"/>"
     "</list><list BlackListType=\"0\" state=\"enabled\"><item Name=\"x.exe\" Alarm=\"1\">old "
     "text</item></list>",
     "<policy plcId=\"p\"><list WhiteListType=\"0\" state=\"enabled\"><item Name=\"b.exe\"/>"
     "<item Name=\"c.exe\"/></list><list BlackListType=\"0\" state=\"enabled\"><item "
     "Name=\"x.exe\" Alarm=\"1\">new &amp; &quot;quoted&quot;</item></list></policy>",
     0,
     {"white0 Name=\"c.exe\"",
      "black0 Name=\"x.exe\" Alarm=\"1\" AlarmContent=\"new &amp; &quot;quoted&quot;\""},
     {"white0 Name=\"a.exe\"", "black0 Name=\"x.exe\" Alarm=\"1\" AlarmContent=\"old text\""},
     {},
     {}},
    {"UnchangedAddsAndRemovesNothing",
     "<list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\"/></list>",
     "<policy plcId=\"p\"><list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\"/>"
     "</list></policy>",
     0,
     {},
     {},
     {},
     {}},
    {"ALaterListOfOneKindDropsTheEarlier",
     nullptr,
     "<policy plcId=\"p\"><list WhiteListType=\"2\" state=\"enabled\"><item "
     "Regkey=\"HKLM\\dropped-a\"/><item Regkey=\"HKLM\\dropped-b\" Regkeyname=\"n\"/></list>"
     "<list WhiteListType=\"0\" BlackListType=\"0\" state=\"enabled\"><item "
     "Name=\"kept-c.exe\">dropped alarm</item></list><list WhiteListType=\"2\" "
     "state=\"enabled\"><item Regkey=\"HKLM\\kept\"/></list><list BlackListType=\"0\" "
     "state=\"enabled\"><item Name=\"kept.exe\"/></list></policy>",
     0,
     {"white0 Name=\"kept-c.exe\"", "white2 Regkey=\"HKLM\\kept\"", "black0 Name=\"kept.exe\""},
     {},
     {"white2 1 3 2", "black0 2 4 1"},
     {"white2 1 Regkey=\"HKLM\\dropped-a\"", "white2 1 Regkey=\"HKLM\\dropped-b\" Regkeyname=\"n\"",
      "black0 2 Name=\"kept-c.exe\" AlarmContent=\"dropped alarm\""}},
    {"OnlyTheLastOfThreeIsKept",
     nullptr,
     "<policy plcId=\"p\"><list BlackListType=\"3\" state=\"enabled\"><item "
     "DnsName=\"dropped-1\"/></list><list BlackListType=\"3\" state=\"enabled\"><item "
     "DnsName=\"dropped-2\"/></list><list BlackListType=\"3\" state=\"enabled\"><item "
     "DnsName=\"kept\"/></list></policy>",
     0,
     {"black3 DnsName=\"kept\""},
     {},
     {"black3 1 3 1", "black3 2 3 1"},
     {"black3 1 DnsName=\"dropped-1\"", "black3 2 DnsName=\"dropped-2\""}},
    {"ADisabledOrEmptyLaterListDropsNothing",
     nullptr,
     "<policy plcId=\"p\"><list WhiteListType=\"1\" state=\"enabled\"><item "
     "address=\"10.0.0.1\"/></list><list WhiteListType=\"1\" state=\"Enabled\"><item "
     "address=\"10.0.0.2\"/></list><list WhiteListType=\"1\" state=\"enabled\"/>"
     "<list WhiteListType=\" 1\" state=\"enabled\"><item address=\"10.0.0.3\"/></list></policy>",
     5,  // the list without items: "FirstChild failed!"
     {"white1 address=\"10.0.0.1\""},
     {},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, CheckRulesTest, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                           return std::string(info.param.name);
                         });

// A policy without a plcId is not compared, and the report says what to add, in both forms.
TEST_F(CheckTest, WithoutAPlcIdSaysWhatToAdd) {
  const std::string file = agent_.temp_dir() + "/no-plcid.xml";
  WriteFileBytes(file,
                 "<policy><list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a.exe\"/>"
                 "</list></policy>");
  const std::vector<Json::Value> json = RunJson({"check", file}, 5);
  const RunResult text = Run({"check", file});
  EXPECT_EQ(text.exit_status, 5);
  EXPECT_EQ(ReportOfText(text.out), ReportOfJson(json)) << text.out;
  const Json::Value plcId = RecordOf(json, "plcId");
  EXPECT_EQ(plcId["state"].asString(), "missing");
  EXPECT_NE(plcId["add"].asString().find("plcId attribute on the policy's root element"),
            std::string::npos)
      << plcId;
  EXPECT_EQ(RecordOf(json, "change")["state"].asString(), "not-compared");
  EXPECT_EQ(EventsOf(json, "list").size(), 0u);
  EXPECT_NE(text.out.find("\n   plcId   plcId=  state=missing  add=a plcId attribute"),
            std::string::npos)
      << text.out;
}

// A local file at the policy's name that holds another policy (as where a file system takes two
// plcIds for one name) refuses the policy, and the report says so.
TEST_F(CheckTest, AnotherPolicysFileAtTheNameRefusesThePolicy) {
  ASSERT_EQ(agent_.Run({"apply", Example("policy-all-lists.xml")}).exit_status, 0);
  const std::string file = agent_.temp_dir() + "/other-plcid.xml";
  WriteFileBytes(file,
                 "<policy plcId=\"other-policy\"><list WhiteListType=\"0\" state=\"enabled\">"
                 "<item Name=\"a.exe\"/></list></policy>");
  fs::copy_file(agent_.Path("plugins/TrustFile_demo-policy.xml"),
                agent_.Path("plugins/TrustFile_other-policy.xml"));
  const std::vector<Json::Value> json = RunJson({"check", file}, 5);
  EXPECT_EQ(RecordOf(json, "plcId")["state"].asString(), "refused");
  EXPECT_EQ(RecordOf(json, "change")["state"].asString(), "not-compared");
}

// ---- Bad policies and command lines: a clear message, a status, and nothing touched ----

struct BadCheckCase {
  const char* name;
  std::vector<std::string> args;  // "%tmp%" stands for the test's temporary directory
  int exit_status;
  const char* stderr_phrase;   // empty: nothing on stderr
  const char* plcId_state;     // of the report, or null when there is none
  const char* failure_phrase;  // of the one failure line shown, or null
};

void PrintTo(const BadCheckCase& bad, std::ostream* out) { *out << bad.name; }

class BadCheckTest : public CheckTest, public ::testing::WithParamInterface<BadCheckCase> {};

TEST_P(BadCheckTest, SaysWhyAndTouchesNothing) {
  const BadCheckCase& bad = GetParam();
  ASSERT_EQ(agent_.Run({"apply", Example("policy-all-lists.xml")}).exit_status, 0);
  const std::string tmp = agent_.temp_dir();
  WriteFileBytes(tmp + "/broken.xml", "<policy plcId=\"broken\"><list WhiteListType=");
  WriteFileBytes(tmp + "/slash.xml",
                 "<policy plcId=\"../demo-policy\"><list WhiteListType=\"0\" state=\"enabled\">"
                 "<item Name=\"x.exe\"/></list></policy>");
  const std::map<std::string, std::string> before = Snapshot(agent_.folder());
  const auto expand = [&](std::string text) {
    for (size_t at = text.find("%tmp%"); at != std::string::npos; at = text.find("%tmp%"))
      text.replace(at, 5, tmp);
    return text;
  };
  std::vector<std::string> args = {"--json"};
  for (const std::string& arg : bad.args) args.push_back(expand(arg));
  const RunResult run = Run(args);
  EXPECT_EQ(run.exit_status, bad.exit_status) << run.err;
  if (*bad.stderr_phrase == 0) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(expand(bad.stderr_phrase)), std::string::npos) << run.err;
  }
  const std::vector<Json::Value> events = ParseJsonLines(run.out);
  if (bad.plcId_state == nullptr) {
    EXPECT_EQ(EventsOf(events, "plcId").size(), 0u) << run.out;
  } else {
    EXPECT_EQ(RecordOf(events, "plcId")["state"].asString(), bad.plcId_state);
    EXPECT_EQ(RecordOf(events, "change")["state"].asString(), "not-compared");
    EXPECT_EQ(EventsOf(events, "list").size(), 0u);
    EXPECT_EQ(RecordOf(events, "notify")["state"].asString(), "none");
  }
  const std::vector<Json::Value> failures = EventsOf(events, "log");
  if (bad.failure_phrase == nullptr) {
    EXPECT_EQ(failures.size(), 0u);
  } else {
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0]["text"].asString().find(bad.failure_phrase), std::string::npos);
  }
  EXPECT_TRUE(Snapshot(agent_.folder()) == before) << "the agent folder changed";
}

const BadCheckCase kBadChecks[] = {
    {"MalformedPolicy",
     {"check", "%tmp%/broken.xml"},
     3,
     "is not well-formed XML",
     nullptr,
     nullptr},
    {"MissingPolicy",
     {"check", "%tmp%/missing.xml"},
     3,
     "cannot read the policy file",
     nullptr,
     nullptr},
    {"PlcIdRefused",
     {"check", "%tmp%/slash.xml"},
     5,
     "",
     "refused",
     "Policy refused: its plcId \"../demo-policy\" cannot serve as a file name."},
    {"WithAnotherStep",
     {"check", "%tmp%/slash.xml", "show"},
     2,
     "check runs alone",
     nullptr,
     nullptr},
    {"WithoutItsFile", {"check"}, 2, "step 'check' needs 1 argument: check FILE", nullptr, nullptr},
    {"NoPlugin",
     {"--plugin=%tmp%/none.so", "check", "%tmp%/slash.xml"},
     4,
     "cannot load the plug-in library %tmp%/none.so",
     nullptr,
     nullptr},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, BadCheckTest, ::testing::ValuesIn(kBadChecks),
                         [](const ::testing::TestParamInfo<BadCheckCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- A dry run that does not end by itself leaves nothing behind ----

// A policy of `rules` process white rules, at `path`; its run takes a while.
std::string WriteLargePolicy(const std::string& path, int rules) {
  std::string xml = "<policy plcId=\"large\"><list WhiteListType=\"0\" state=\"enabled\">\n";
  for (int i = 0; i < rules; ++i) {
    xml += "<item Name=\"rule-" + std::to_string(i) + ".exe\" Md5=\"" + std::string(32, 'a') +
           "\" Sign=\"Example Signer\" CompanyName=\"Example Company\"/>\n";
  }
  WriteFileBytes(path, xml + "</list></policy>\n");
  return path;
}

class CheckEndTest : public CheckTest {
 protected:
  void SetUp() override {
    temp_ = agent_.temp_dir() + "/tmp";
    fs::create_directories(temp_);
    policy_ = WriteLargePolicy(agent_.temp_dir() + "/large.xml", 20000);
  }
  // A check of the large policy whose dry-run host is held stopped, its scratch copy there.
  std::unique_ptr<CheckProcess> HeldCheck() {
    // A host that ends before it is caught (a machine that runs it faster than it is looked
    // for) makes the check go again.
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto check = std::make_unique<CheckProcess>(
          agent_.Path("edrhost"), temp_, std::vector<std::string>{"--json", "check", policy_});
      if (check->HoldDryRunHost()) return check;
      check->Wait();
    }
    ADD_FAILURE() << "the dry run's host was never caught running";
    return nullptr;
  }

  std::string temp_, policy_;
};

struct StopCase {
  const char* name;
  int signal;
  bool reader_goes;  // the signal comes from a write once the output's reader has gone
};
void PrintTo(const StopCase& stop, std::ostream* out) { *out << stop.name; }

class CheckStopTest : public CheckEndTest, public ::testing::WithParamInterface<StopCase> {};

// Whatever asks it to end while its copy is there, the check removes the copy (its host, held
// stopped, is ended with it) and then ends as the signal would have ended it.
TEST_P(CheckStopTest, RemovesItsScratchCopyAndEndsAsTheSignalWould) {
  const std::unique_ptr<CheckProcess> check = HeldCheck();
  ASSERT_NE(check, nullptr);
  ASSERT_FALSE(ScratchEntries(temp_).empty()) << "no scratch copy";
  if (GetParam().reader_goes) {
    check->CloseOutput();
    check->ReleaseDryRunHost();
  } else {
    kill(check->pid(), GetParam().signal);
  }
  EXPECT_EQ(check->Wait(), 128 + GetParam().signal) << check->err();
  EXPECT_EQ(ScratchEntries(temp_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, CheckStopTest,
                         ::testing::Values(StopCase{"ReaderGone", SIGPIPE, true},
                                           StopCase{"Interrupted", SIGINT, false},
                                           StopCase{"Terminated", SIGTERM, false},
                                           StopCase{"HungUp", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A check killed outright (nothing can catch SIGKILL) leaves its copy; the next check removes
// it, and leaves the copy of a check that is still running beside it, which then ends whole.
TEST_F(CheckEndTest, AKilledChecksCopyIsReclaimedAndALiveOnesStays) {
  {
    const std::unique_ptr<CheckProcess> killed = HeldCheck();
    ASSERT_NE(killed, nullptr);
    kill(killed->pid(), SIGKILL);
    EXPECT_EQ(killed->Wait(), 128 + SIGKILL);
  }
  const std::vector<std::string> dead = ScratchEntries(temp_);
  ASSERT_FALSE(dead.empty()) << "the killed check left nothing to reclaim";
  const std::unique_ptr<CheckProcess> live = HeldCheck();
  ASSERT_NE(live, nullptr);
  std::vector<std::string> live_entries;
  for (const std::string& entry : ScratchEntries(temp_)) {
    if (std::find(dead.begin(), dead.end(), entry) == dead.end()) live_entries.push_back(entry);
  }
  // The copy, and beside it its owner's lock.
  ASSERT_FALSE(live_entries.empty());
  EXPECT_EQ(live_entries.back(), live_entries.front() + ".lock");

  const RunResult next = RunProgram("env", {"TMPDIR=" + temp_, agent_.Path("edrhost"), "--json",
                                            "check", Example("policy-all-lists.xml")});
  EXPECT_EQ(next.exit_status, 0) << next.err;
  EXPECT_EQ(RecordOf(ParseJsonLines(next.out), "change")["state"].asString(), "changed");
  EXPECT_EQ(ScratchEntries(temp_), live_entries) << "the dead check's copy, or the live one's";
  live->ReleaseDryRunHost();
  EXPECT_EQ(live->Wait(), 0) << live->err();
  EXPECT_NE(live->out().find("\"event\":\"change\""), std::string::npos) << live->out();
  EXPECT_EQ(ScratchEntries(temp_), std::vector<std::string>{});
}

// ---- A scratch disk that fills up is the dry run's own failure ----

// The bytes of every file below `folder`, and the largest file's.
void FolderSizes(const std::string& folder, long long* total, long long* largest) {
  *total = 0;
  *largest = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const long long size = static_cast<long long>(entry.file_size());
    *total += size;
    *largest = std::max(*largest, size);
  }
}

// Room for the scratch copy, not for the policy's local file: the check says that its own
// disk failed (status 6, not the policy's 5), and the real apply of the policy succeeds.
TEST_F(CheckTest, AFullScratchDiskIsTheDryRunsOwnFailure) {
  long long copied = 0;
  long long largest = 0;
  FolderSizes(agent_.folder(), &copied, &largest);
  // Every file of the copy fits under the file size limit; the local file, which holds more
  // than the policy's text, does not (nor in the room left on the small disk).
  const long long file_limit = largest + 65536;
  const int rules = static_cast<int>(file_limit / 100) + 1000;
  const std::string policy = WriteLargePolicy(agent_.temp_dir() + "/large.xml", rules);
  ASSERT_GT(static_cast<long long>(fs::file_size(policy)), file_limit);
  const std::string temp = agent_.temp_dir() + "/tmp";
  fs::create_directories(temp);
  const SmallDiskRun run = RunWithSmallDisk(agent_.Path("edrhost"), temp, copied + 262144,
                                            file_limit, {"--json", "check", policy});
  EXPECT_EQ(run.exit_status, 6) << run.how << "\n" << run.err << run.out;
  EXPECT_NE(run.err.find("ran out of disk space"), std::string::npos) << run.how << "\n" << run.err;
  EXPECT_NE(run.err.find("error 112"), std::string::npos) << run.how << "\n" << run.err;
  const std::vector<Json::Value> events = ParseJsonLines(run.out);
  EXPECT_EQ(EventsOf(events, "change").size(), 0u) << "no verdict of the policy's";
  EXPECT_EQ(ScratchEntries(temp), std::vector<std::string>{});

  const RunResult apply = agent_.Run({"--json", "apply", policy});
  EXPECT_EQ(apply.exit_status, 0) << apply.err;
}

}  // namespace
}  // namespace edr_host_test
