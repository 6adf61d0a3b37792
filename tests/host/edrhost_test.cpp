// edrhost run as a separate process from a fresh copy of the agent folder: what it prints,
// how it exits, and the local policy file and store rows it leaves in the copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/host/agent_copy.h"
#include "tests/support/sqlite_rows.h"

namespace edr_host_test {
namespace {

using edr_test::FileExists;
using edr_test::kPolicyTables;
using edr_test::ReadFileBytes;
using edr_test::SqliteRows;
using edr_test::WriteFileBytes;

using Messages = std::vector<std::string>;
using StepResults = std::vector<std::pair<std::string, int>>;
using TableCounts = std::array<long long, 8>;

// LogTexts compares this level for equality, not as a threshold.
constexpr int kFailureLevel = 0x80000;

std::string Example(const std::string& name) {
  return std::string(EDR_EXAMPLES_FOLDER) + "/" + name;
}

// The whole notification text, closing newline included, since NotifyMessages compares it exactly.
// In the cases here the type is "2" when only black lists are written and "3" when both sides are.
std::string UpdateMessage(const std::string& type) {
  return "{\"jdata\":[{\"WhiteListUpdateType\":\"" + type +
         "\"}],\"maxCode\":\"10040150\",\"minCode\":\"10040180\"}\n";
}

// The summary's key for the rules of a list index: white0..white3, black0..black3.
std::string RulesKey(size_t list_index) {
  // Index 5, for example, gives black1. The same index picks the table in kPolicyTables and the
  // count in TableCounts, so the three orders must stay in step.
  return (list_index < 4 ? "white" : "black") + std::to_string(list_index % 4);
}

// The texts of the list-update notifications; each must come with the bus codes of one.
Messages NotifyMessages(const std::vector<Json::Value>& events) {
  Messages messages;
  for (const Json::Value& notify : EventsOf(events, "notify")) {
    // Checking the codes here covers each test that reads messages. They are numbers in the event,
    // while the message text carries the same digits as strings without 0x.
    EXPECT_EQ(notify["code"].asInt(), 0x201);
    EXPECT_EQ(notify["maxCode"].asInt(), 0x10040150);
    EXPECT_EQ(notify["minCode"].asInt(), 0x10040180);
    messages.push_back(notify["message"].asString());
  }
  return messages;
}

// Keeps the order in which the steps reported, so one comparison checks which steps ran, their
// sequence and their return values.
StepResults ResultsOf(const std::vector<Json::Value>& events) {
  StepResults results;
  for (const Json::Value& result : EventsOf(events, "result")) {
    results.emplace_back(result["step"].asString(), result["result"].asInt());
  }
  return results;
}

// A negative only_level, the default, takes the lines of every level.
Messages LogTexts(const std::vector<Json::Value>& events, int only_level = -1) {
  Messages texts;
  for (const Json::Value& log : EventsOf(events, "log")) {
    if (only_level < 0 || log["level"].asInt() == only_level)
      texts.push_back(log["text"].asString());
  }
  return texts;
}

// Counts texts, not occurrences: a text that holds the part twice adds one.
size_t CountContaining(const Messages& texts, const std::string& part) {
  return static_cast<size_t>(
      std::count_if(texts.begin(), texts.end(),
                    [&](const std::string& text) { return text.find(part) != std::string::npos; }));
}

// The summary line of one kind ("rows", "rules", "file").
Json::Value SummaryOf(const std::vector<Json::Value>& events, const std::string& kind) {
  // The size check is an EXPECT because an ASSERT cannot be used in a function that returns a
  // value. With no line found, the null value returned reads as empty strings, so the caller's
  // comparisons fail without a crash.
  const std::vector<Json::Value> found = EventsOf(events, kind);
  EXPECT_EQ(found.size(), 1u) << "summary lines of kind " << kind;
  return found.empty() ? Json::Value() : found.back();
}

// The store creates only the tables of the side it writes: a table not there holds no rows.
long long Rows(const SqliteRows& store, const std::string& table) {
  return store.Count(table).value_or(0);
}
long long RowsWhere(const SqliteRows& store, const std::string& table, const std::string& column,
                    const std::string& value) {
  return store.CountWhere(table, column, value).value_or(0);
}

// Takes the row count of each policy table in list order, so that two states of the store can be
// compared between runs.
TableCounts CountTables(const std::string& database) {
  const SqliteRows store(database);
  TableCounts counts{};
  for (size_t i = 0; i < kPolicyTables.size(); ++i) counts[i] = Rows(store, kPolicyTables[i]);
  return counts;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // cannot loop: "a" to "aa" turns "ab" into "aab" and stops. The searched text must not be empty,
  // because an empty one is found again at each position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A test over a table of cases, each in a fresh copy of the agent folder; listed by the case's
// name.
template <typename Case>
class AgentCopyCaseTest : public ::testing::TestWithParam<Case> {
 protected:
  AgentCopy agent_;
};

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Each test gets its own copy and so starts without a store, while the runs within one test share
// the folder and build on what earlier runs left there.
class EdrhostTest : public ::testing::Test {
 protected:
  // Runs `edrhost --json ARGS...` in the copy; it must exit 0 with nothing on stderr.
  std::vector<Json::Value> RunJson(std::vector<std::string> args) {
    // The arguments are taken by value so that the option can be put in front of the steps without
    // changing the caller's list.
    args.insert(args.begin(), "--json");
    const RunResult run = agent_.Run(args);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return ParseJsonLines(run.out);
  }

  AgentCopy agent_;
};

// ---- One example applied in a fresh copy ----

struct StoredValue {
  const char* table;
  const char* column;
  const char* value;
};

// One example policy and what applying it to a fresh copy must leave behind. The same rule counts
// serve for the local file and for the store, which holds only because the store starts out empty.
struct ExampleCase {
  const char* name;
  const char* file;
  const char* plcId;
  TableCounts rules;        // per list index: the local file's rules, and the rows of its table
  const char* update_type;  // of the one notification
  std::vector<StoredValue> stored;  // each in exactly one row, verbatim
  std::vector<StoredValue> absent;
  std::vector<std::string> failure_log_words;  // of the one 0x80000 log line; empty: none
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ExampleCase& example, std::ostream* out) { *out << example.name; }

using ExampleApplyTest = AgentCopyCaseTest<ExampleCase>;

// Holds three accounts of one apply against the expected values: the events edrhost printed, the
// local policy file on disk, and the rows read directly from the store.
TEST_P(ExampleApplyTest, WritesTheFileTheRowsAndAnnouncesTheUpdate) {
  const ExampleCase& example = GetParam();
  const RunResult run = agent_.Run({"--json", "apply", Example(example.file)});
  // A skipped rule is a failure the plug-in logs: edrhost exits with 5 for it.
  ASSERT_EQ(run.exit_status, example.failure_log_words.empty() ? 0 : 5) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<Json::Value> events = ParseJsonLines(run.out);

  // The single apply step reports as two results, first open and then policy.
  EXPECT_EQ(ResultsOf(events), (StepResults{{"open", 0}, {"policy", 0}}));
  EXPECT_EQ(NotifyMessages(events), Messages{UpdateMessage(example.update_type)});

  const std::string file = agent_.LocalPolicyFile(example.plcId);
  // An ASSERT, because the byte-order mark and digest checks below need the file to be there.
  ASSERT_TRUE(FileExists(file)) << file;
  EXPECT_EQ(ReadFileBytes(file).compare(0, 3, "\xEF\xBB\xBF"), 0) << "no UTF-8 byte-order mark";
  const Json::Value summary_file = SummaryOf(events, "file");
  EXPECT_EQ(summary_file["path"].asString(), file);
  // The digest is computed again by sha256sum, so the summary is compared with the bytes on disk
  // and not with edrhost's own figure.
  EXPECT_EQ(summary_file["sha256"].asString(), Sha256OfFile(file));

  const Json::Value rules = SummaryOf(events, "rules");
  const Json::Value rows = SummaryOf(events, "rows");
  const SqliteRows store(agent_.Database());
  for (size_t i = 0; i < kPolicyTables.size(); ++i) {
    const char* table = kPolicyTables[i];
    // The count is compared as text; asString also turns a JSON number into its digits, so either
    // form of the value would match.
    EXPECT_EQ(rules[RulesKey(i)].asString(), std::to_string(example.rules[i])) << RulesKey(i);
    EXPECT_EQ(rows[table].asString(), std::to_string(example.rules[i])) << table;
    EXPECT_EQ(Rows(store, table), example.rules[i]) << table;
    // Together with the total above this shows that no row carries another policy's id: both
    // counts must equal the same number.
    EXPECT_EQ(RowsWhere(store, table, "PolicyId", example.plcId), example.rules[i]) << table;
  }
  // Exactly one row also rules out a value written twice. For the awkward values it shows that
  // quotes, markup characters and SQL text reach the column unchanged.
  for (const StoredValue& value : example.stored) {
    EXPECT_EQ(RowsWhere(store, value.table, value.column, value.value), 1)
        << value.table << "." << value.column << " = " << value.value;
  }
  // A table that was not created counts as 0 too, so ignored.exe passes here whether or not the
  // black-only policy led to a white process table.
  for (const StoredValue& value : example.absent) {
    EXPECT_EQ(RowsWhere(store, value.table, value.column, value.value), 0)
        << value.table << "." << value.column << " = " << value.value;
  }

  const Messages failures = LogTexts(events, kFailureLevel);
  if (example.failure_log_words.empty()) {
    EXPECT_EQ(failures, Messages{});
  } else {
    // Must stop the test on a wrong count, because failures[0] is read next.
    ASSERT_EQ(failures.size(), 1u);
    for (const std::string& word : example.failure_log_words) {
      EXPECT_NE(failures[0].find(word), std::string::npos) << failures[0] << " lacks " << word;
    }
  }
}

// The eight counts run from white0 to white3 and then black0 to black3. In AllListsChanged the
// final 2 stands for the two dns_blacklist rows named below it. In AwkwardValues the counts 2 and
// 1 leave out dropped.exe, whose rule is skipped and must show up in the failure line instead.
const ExampleCase kExamples[] = {
    {"AllLists",
     "policy-all-lists.xml",
     "demo-policy",
     {2, 1, 1, 1, 1, 1, 1, 1},
     "3",
     {{"PROCESS_WHITELIST", "processName", "notepad.exe"},
      {"REGKEY_WHITELIST", "regKeyValue", "C:\\Program Files\\ExampleAgent"},
      {"IP_BLACKLIST", "AlarmContent", "A connection to a known command and control address."},
      {"dns_blacklist", "dnsname", "malware.example.net"}},
     {},
     {}},
    {"AllListsChanged",
     "policy-all-lists-changed.xml",
     "demo-policy",
     {2, 1, 1, 1, 1, 1, 1, 2},
     "3",
     {{"dns_blacklist", "dnsname", "malware.example.net"},
      {"dns_blacklist", "dnsname", "phishing.example.org"}},
     {},
     {}},
    {"BlackOnly",
     "policy-black-only.xml",
     "black-only",
     {0, 0, 0, 0, 1, 0, 0, 1},
     "2",
     {{"PROCESS_BLACKLIST", "processName", "nc.exe"},
      {"dns_blacklist", "dnsname", "tracker.example.net"}},
     {{"PROCESS_WHITELIST", "processName", "ignored.exe"}},
     {}},
    {"AwkwardValues",
     "policy-awkward-values.xml",
     "awkward",
     {2, 0, 0, 0, 1, 0, 0, 0},
     "3",
     {{"PROCESS_WHITELIST", "processName", "it's \"quoted\".exe"},
      {"PROCESS_WHITELIST", "companyName", "O'Brien & Sons <Ltd>"},
      {"PROCESS_WHITELIST", "extField1", "'); DROP TABLE PROCESS_WHITELIST;--"},
      {"PROCESS_WHITELIST", "processName", "记事本.exe"},
      {"PROCESS_WHITELIST", "productName", "中文产品名称"},
      {"PROCESS_WHITELIST", "sign", "数字签名"},
      {"PROCESS_BLACKLIST", "AlarmTitle", "告警标题"},
      {"PROCESS_BLACKLIST", "AlarmContent", "告警内容：进程被阻止"}},
     {{"PROCESS_BLACKLIST", "processName", "dropped.exe"}},
     {"process black list", "Disposal", "20"}},
};

INSTANTIATE_TEST_SUITE_P(Examples, ExampleApplyTest, ::testing::ValuesIn(kExamples),
                         CaseName<ExampleCase>);

// The host hands the main-bus call over before it creates the whitelist object: the object's
// first line, its plug-in folder, reaches the host too.
TEST_F(EdrhostTest, EveryLineThePluginLogsReachesTheHost) {
  const std::vector<Json::Value> events = RunJson({"open"});
  const std::vector<Json::Value> logs = EventsOf(events, "log");
  ASSERT_GE(logs.size(), 2u);
  EXPECT_EQ(logs[0]["text"].asString(), "EDRWhitelist:" + agent_.Path("plugins/"));
  EXPECT_EQ(logs[0]["level"].asInt(), 0x20000);
  EXPECT_EQ(logs[1]["text"].asString(), "EDRWhitelist:FUN CODE NOTIFY OPEN!");
}

// ---- The walkthrough, one life of the plug-in per run, in one agent folder ----

TEST_F(EdrhostTest, WalkthroughAppliesChangesHitsAndCloses) {
  // The order of the runs matters: each one starts a new process that finds the store and local
  // file left by the run before. The second run needs the first one's policy on disk, the third
  // needs it as the base for its comparison, and the last one clears both away.
  const std::string first = Example("policy-all-lists.xml");
  const std::string changed = Example("policy-all-lists-changed.xml");

  const std::vector<Json::Value> applied = RunJson({"apply", first});
  EXPECT_EQ(NotifyMessages(applied), Messages{UpdateMessage("3")});
  const TableCounts after_first = CountTables(agent_.Database());

  const std::vector<Json::Value> again = RunJson({"apply", first});
  const Messages again_logs = LogTexts(again);
  // The two phrases differ in their first character, so neither search picks up the other's lines.
  // Eight means one unchanged line for each list.
  EXPECT_EQ(CountContaining(again_logs, "未发生变化!"), 8u);
  EXPECT_EQ(CountContaining(again_logs, "已发生变化!"), 0u);
  // An unchanged policy is applied without an announcement, and the row counts below show that
  // nothing was appended either.
  EXPECT_EQ(NotifyMessages(again), Messages{});
  EXPECT_EQ(CountTables(agent_.Database()), after_first);
  // Compares content only: a file rewritten with the same bytes would pass as well.
  EXPECT_EQ(SummaryOf(again, "file")["sha256"], SummaryOf(applied, "file")["sha256"]);

  const std::vector<Json::Value> changed_run = RunJson({"apply", changed});
  // Type "2" and not "3", because the changed policy differs from the first one only in its black
  // lists.
  EXPECT_EQ(NotifyMessages(changed_run), Messages{UpdateMessage("2")});
  const TableCounts after_change = CountTables(agent_.Database());
  const Json::Value changed_rules = SummaryOf(changed_run, "rules");
  for (size_t i = 0; i < kPolicyTables.size(); ++i) {
    // Only the black side is written, and its rows are appended to those of the first write.
    const long long added = i < 4 ? 0 : std::stoll(changed_rules[RulesKey(i)].asString());
    // With the counts of the examples above, dns_blacklist goes from 1 to 3, the old row plus the
    // two of the changed policy, while the white process table stays at 2.
    EXPECT_EQ(after_change[i], after_first[i] + added) << kPolicyTables[i];
  }
  // Keeps the loop above from passing emptily: if the summary gave 0 rules for this list, the sums
  // would still agree although nothing had been added.
  EXPECT_GT(after_change[7], after_first[7]);
  // This name comes only with the changed policy, so one row proves that the new rules were
  // written once.
  EXPECT_EQ(
      RowsWhere(SqliteRows(agent_.Database()), "dns_blacklist", "dnsname", "phishing.example.org"),
      1);

  // Runs in a process of its own and names the policy only by its id. The title and text must come
  // back unchanged in the hit event.
  const std::vector<Json::Value> hit = RunJson({"hit", "demo-policy", "T", "X"});
  const std::vector<Json::Value> hits = EventsOf(hit, "hit");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["param"].asInt(), 1);
  EXPECT_EQ(hits[0]["plcId"].asString(), "demo-policy");
  EXPECT_EQ(hits[0]["alarmTitle"].asString(), "T");
  EXPECT_EQ(hits[0]["alarmContent"].asString(), "X");
  // A hit that was reported gives 1, unlike the other steps, whose expected result is 0.
  EXPECT_EQ(ResultsOf(hit), (StepResults{{"hit", 1}}));

  // There is no open step here, so only two results appear. The policy is the one applied two runs
  // earlier, yet it is announced as a full update of type "3", where a repeated apply announced
  // nothing.
  const std::vector<Json::Value> closed = RunJson({"policy", changed, "close"});
  EXPECT_EQ(ResultsOf(closed), (StepResults{{"policy", 0}, {"close", 0}}));
  EXPECT_EQ(NotifyMessages(closed), Messages{UpdateMessage("3")});
  const SqliteRows store(agent_.Database());
  // All eight tables are checked, since the earlier runs left rows on both the white and the black
  // side.
  for (const char* table : kPolicyTables) {
    EXPECT_EQ(RowsWhere(store, table, "PolicyId", "demo-policy"), 0) << table;
  }
  EXPECT_FALSE(FileExists(agent_.LocalPolicyFile("demo-policy")));
  EXPECT_EQ(SummaryOf(closed, "file")["state"].asString(), "none");
}

// The JSON summary tells what the text form tells: every local policy file in the plug-in's
// folder, each with its rules per list and its digest, also those of earlier lives.
TEST_F(EdrhostTest, JsonSummaryNamesEveryLocalFileWithItsRulesAndDigest) {
  // The two policies have different ids and so leave two local files side by side. The events of
  // these runs are not needed, but RunJson still checks their exit status and stderr.
  RunJson({"apply", Example("policy-all-lists.xml")});
  RunJson({"apply", Example("policy-black-only.xml")});
  // A step that applies no policy, so both files in the summary must come from the earlier
  // processes.
  const std::vector<Json::Value> events = RunJson({"show", "dns_blacklist"});

  const std::vector<Json::Value> files = EventsOf(events, "file");
  const std::vector<Json::Value> rules = EventsOf(events, "rules");
  // Both sizes are asserted before the loop indexes the lists.
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(rules.size(), 2u);
  const std::string plcIds[] = {"black-only", "demo-policy"};  // sorted by file name
  const std::string black3[] = {"1", "1"};
  const std::string white0[] = {"0", "2"};
  // The i-th rules line belongs to the i-th file line. The black-only policy has no white rules,
  // hence "0" first, and demo-policy has two; each has one black3 rule.
  for (size_t i = 0; i < 2; ++i) {
    const std::string file = agent_.LocalPolicyFile(plcIds[i]);
    EXPECT_EQ(files[i]["path"].asString(), file);
    EXPECT_EQ(files[i]["sha256"].asString(), Sha256OfFile(file));
    EXPECT_EQ(rules[i]["white0"].asString(), white0[i]) << file;
    EXPECT_EQ(rules[i]["black3"].asString(), black3[i]) << file;
  }
}

// ---- Bad command lines and files: a clear message and nothing run ----

struct BadInputCase {
  const char* name;
  std::vector<std::string>
      args;  // here and in the phrase "%tmp%" stands for the test's temporary directory
  // In the cases below, 2 stands for a faulty command line, 3 for a policy file that cannot be
  // used and 4 for a plug-in library that does not load.
  int exit_status;
  const char* stderr_phrase;
};

void PrintTo(const BadInputCase& bad, std::ostream* out) { *out << bad.name; }

using BadInputTest = AgentCopyCaseTest<BadInputCase>;

TEST_P(BadInputTest, ExitsWithItsStatusBeforeAnythingRuns) {
  const BadInputCase& bad = GetParam();
  WriteFileBytes(agent_.temp_dir() + "/broken.xml",
                 "<policy plcId=\"broken\"><list WhiteListType=");
  WriteFileBytes(agent_.temp_dir() + "/notes.txt", "hello world\nsecond line\n");
  WriteFileBytes(agent_.temp_dir() + "/empty.xml", "");
  // The plug-in reads only the root's start tag of the text; the rest is the host's to parse,
  // within the same bounds.
  std::string deep = "<policy plcId=\"deep\">";
  for (int i = 0; i < 300; ++i) deep += "<e>";
  for (int i = 0; i < 300; ++i) deep += "</e>";
  WriteFileBytes(agent_.temp_dir() + "/deep.xml", deep + "</policy>");
  std::string wide_item = "<item";
  for (int i = 0; i < 35; ++i) wide_item += " a" + std::to_string(i) + "=\"1\"";
  WriteFileBytes(agent_.temp_dir() + "/wide.xml",
                 "<policy plcId=\"wide\"><list WhiteListType=\"0\" state=\"enabled\">" + wide_item +
                     "/></list></policy>");
  std::vector<std::string> args;
  for (const std::string& arg : bad.args)
    args.push_back(ReplaceAll(arg, "%tmp%", agent_.temp_dir()));

  const std::string phrase = ReplaceAll(bad.stderr_phrase, "%tmp%", agent_.temp_dir());

  const RunResult run = agent_.Run(args);
  EXPECT_EQ(run.exit_status, bad.exit_status) << run.err;
  EXPECT_NE(run.err.find(phrase), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(FileExists(agent_.Database()));
}

const BadInputCase kBadInputs[] = {
    {"MissingPolicyFile",
     {"open", "apply", "%tmp%/missing.xml"},
     3,
     "cannot read the policy file %tmp%/missing.xml: No such file or directory"},
    {"PolicyFileIsADirectory",
     {"policy", "%tmp%"},
     3,
     "cannot read the policy file %tmp%: it is a directory"},
    {"PolicyFileIsText",
     {"apply", "%tmp%/notes.txt"},
     3,
     "the policy file %tmp%/notes.txt is no policy: it holds text that is not XML, beginning "
     "\"hello world\""},
    {"PolicyFileIsEmpty",
     {"apply", "%tmp%/empty.xml"},
     3,
     "the policy file %tmp%/empty.xml is no policy: it is empty"},
    {"MalformedPolicyFile", {"policy", "%tmp%/broken.xml"}, 3, "is not well-formed XML"},
    {"PolicyNestedTooDeep",
     {"open", "apply", "%tmp%/deep.xml"},
     3,
     "the policy file %tmp%/deep.xml is not well-formed XML: its elements nest deeper than 256 "
     "levels, which is refused"},
    {"PolicyElementOfTooManyAttributes",
     {"open", "apply", "%tmp%/wide.xml"},
     3,
     "the policy file %tmp%/wide.xml is not well-formed XML: an element has more than 34 "
     "attributes, which is refused"},
    {"UnknownStep", {"open", "frobnicate"}, 2, "unknown step 'frobnicate'"},
    {"StepWithoutItsArguments",
     {"open", "hit", "demo-policy", "T"},
     2,
     "step 'hit' needs 3 arguments: hit PLCID TITLE TEXT"},
    {"StepWithoutItsArgument", {"apply"}, 2, "step 'apply' needs 1 argument: apply FILE"},
    // The loader's own reason follows, naming the file.
    {"PluginNotLoadable",
     {"--plugin", "/nonexistent.so", "open"},
     4,
     "cannot load the plug-in library /nonexistent.so: /nonexistent.so: cannot open shared "
     "object file: No such file or directory"},
    {"PluginIsNoLibrary",
     {"--plugin", "%tmp%/notes.txt", "open"},
     4,
     "cannot load the plug-in library %tmp%/notes.txt: %tmp%/notes.txt: "},
    {"PluginInGnuFormNotLoadable",
     {"--plugin=/nonexistent.so", "open"},
     4,
     "cannot load the plug-in library /nonexistent.so"},
    {"OptionWithoutItsValue", {"open", "--plugin"}, 2, "--plugin needs a value"},
    {"NotALevel", {"--min-level=loud", "open"}, 2, "not a level: loud"},
    {"NegativeLevel", {"--min-level", "-1", "open"}, 2, "not a level: -1"},
    {"UnknownOption", {"--frobnicate", "open"}, 2, "unknown option --frobnicate"},
    {"NoSteps", {"--json"}, 2, "usage: edrhost"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, BadInputTest, ::testing::ValuesIn(kBadInputs),
                         CaseName<BadInputCase>);

// Usage that was asked for goes to stdout with status 0, whereas the NoSteps case gets it on
// stderr with status 2.
TEST_F(EdrhostTest, HelpPrintsTheUsage) {
  const RunResult run = agent_.Run({"--help"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the text.
  EXPECT_EQ(run.out.rfind("usage: edrhost [options] STEP...\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("apply FILE"), std::string::npos);
  EXPECT_NE(run.out.find("exit status"), std::string::npos);
  EXPECT_FALSE(FileExists(agent_.Database()));
}

// ---- The agent folder is relocatable ----

TEST_F(EdrhostTest, CopyUnderAPathWithABlankRunsTheSame) {
  const AgentCopy moved("agent copy");
  const std::vector<std::string> args = {"apply", Example("policy-all-lists.xml")};
  const RunResult here = agent_.Run(args);
  const RunResult there = moved.Run(args);
  ASSERT_EQ(there.exit_status, 0) << there.err;
  ASSERT_EQ(here.exit_status, 0) << here.err;
  EXPECT_EQ(there.err, "");

  // The text form, line by line.
  const std::string file = moved.LocalPolicyFile("demo-policy");
  const std::string out = "\n" + there.out;
  EXPECT_EQ(there.out.rfind("   log     0x20000 progress  EDRWhitelist:" + moved.Path("plugins/") +
                                "\n== apply " + args[1] + "\n",
                            0),
            0u)
      << there.out;
  EXPECT_NE(out.find("\n=> open: 0\n"), std::string::npos) << there.out;
  EXPECT_NE(out.find("\n   log     0x20000 progress  EDRWhitelist:Receive policy!\n"),
            std::string::npos);
  const std::string update = UpdateMessage("3");
  EXPECT_NE(
      out.find("\n   notify  0x201  " + update.substr(0, update.size() - 1) + "  (update type 3"),
      std::string::npos);
  EXPECT_NE(out.find("\n=> policy: 0\n"), std::string::npos);
  EXPECT_NE(out.find("\n   file    path=" + file + "  sha256=" + Sha256OfFile(file) + "\n"),
            std::string::npos)
      << there.out;
  EXPECT_TRUE(FileExists(moved.Database()));

  // The same run, file digest included, whichever folder it ran in.
  EXPECT_EQ(ReplaceAll(there.out, moved.folder(), "<agent>"),
            ReplaceAll(here.out, agent_.folder(), "<agent>"));

  // Its libraries are the copy's own, found beside the program.
  const RunResult ldd = RunProgram("ldd", {moved.Path("edrhost")});
  EXPECT_NE(ldd.out.find("libedrplatform.so => " + moved.Path("libedrplatform.so")),
            std::string::npos)
      << ldd.out;
}

}  // namespace
}  // namespace edr_host_test
