// edrhost killed with SIGKILL at many points of a large policy's apply and of its close.
// After every kill the local policy file is the old or the new document, whole; each store
// batch is all or none; the file never names a policy whose rows the store lacks; a close that
// had begun is finished by the next open; and the next delivery brings file and store into
// agreement. Each kill starts from the same files.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/host/agent_copy.h"
#include "tests/reliability/agent_state.h"
#include "tests/reliability/large_policy.h"
#include "tests/support/temp_dir.h"

namespace edr_reliability {
namespace {

using edr_host_test::AgentCopy;
using edr_test::FileExists;
using edr_test::ReadFileBytes;
using edr_test::WriteFileBytes;
using Anchor = KillPoint::Anchor;

// Under the sanitizers every step is several times slower: a smaller policy keeps the series
// as long, and every kill point is placed by the times measured, whatever the size.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRules = 1000;
#else
constexpr int kRules = 4000;
#endif

const PolicyShape kOld{"crash-policy", "old", kRules};
const PolicyShape kNew{"crash-policy", "new", kRules};

// What one kill left, as the summary table shows it.
struct KillOutcome {
  std::string point;
  bool killed;
  std::string file;   // "old", "new" or "none"
  std::string store;  // "before", "after" or the counts
  size_t temporaries;
  std::string temporaries_then;  // what the next delivery did with them
};

void PrintOutcomes(const std::string& title, const std::vector<KillOutcome>& outcomes) {
  std::cout << title << "\n  point | killed | file | store | tmp left | next delivery\n";
  for (const KillOutcome& o : outcomes) {
    std::cout << "  " << o.point << " | " << (o.killed ? "yes" : "ended first") << " | " << o.file
              << " | " << o.store << " | " << o.temporaries << " | " << o.temporaries_then << "\n";
  }
}

class CrashConsistencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_xml_ = agent_.temp_dir() + "/old.xml";
    new_xml_ = agent_.temp_dir() + "/new.xml";
    WriteFileBytes(old_xml_, PolicyXml(kOld));
    WriteFileBytes(new_xml_, PolicyXml(kNew));
    local_file_ = agent_.LocalPolicyFile(kOld.plcId);

    // The two expected documents and row counts, from clean runs.
    ApplyCleanly(old_xml_);
    old_document_ = ReadFileBytes(local_file_);
    old_rows_ = CountPolicyRows(agent_.Database(), kOld.plcId);
    ASSERT_EQ(old_rows_, RulesPerTable(kOld)) << Describe(old_rows_);
  }

  ChildResult ApplyCleanly(const std::string& policy) {
    ChildResult run = RunEdrhost(agent_, {"apply", policy});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(LogTexts(EventsOf(run), kFailureLevel).empty()) << run.out;
    return run;
  }

  std::string FileState() const {
    if (!FileExists(local_file_)) return "none";
    const std::string bytes = ReadFileBytes(local_file_);
    if (bytes == old_document_) return "old";
    if (bytes == new_document_) return "new";
    return "torn (" + std::to_string(bytes.size()) + " bytes)";
  }

  // The next delivery of the new policy after a kill that left `file` and `rows`: it applies
  // the policy unless the file already names it, leaves file and store in agreement, and
  // takes away any temporary file that the kill left. Returns what became of them.
  std::string CheckNextDelivery(const std::string& file, const TableCounts& rows,
                                const std::vector<std::string>& left) {
    const ChildResult run = RunEdrhost(agent_, {"apply", new_xml_});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(LogTexts(EventsOf(run), kFailureLevel).empty()) << run.out;
    EXPECT_EQ(FileState(), "new");
    const TableCounts expected = file == "new" ? rows : rows + RulesPerTable(kNew);
    EXPECT_EQ(CountPolicyRows(agent_.Database(), kNew.plcId), expected)
        << "rows written once more only when the file did not name the new policy";
    EXPECT_EQ(MissingRules(agent_.Database(), kNew), "");
    const std::vector<std::string> after = TemporaryFiles(agent_.Path("plugins"));
    EXPECT_EQ(after, std::vector<std::string>{}) << "temporary files stay";
    if (left.empty()) return "-";
    return after.empty() ? "removed" : "stayed";
  }

  AgentCopy agent_;
  std::string old_xml_, new_xml_, local_file_;
  std::string old_document_, new_document_;
  TableCounts old_rows_{};
};

TEST_F(CrashConsistencyTest, KilledDuringApply) {
  const AgentSnapshot old_state(agent_, kOld.plcId);
  const ChildResult clean = ApplyCleanly(new_xml_);
  new_document_ = ReadFileBytes(local_file_);
  ASSERT_NE(new_document_, old_document_);
  const TableCounts new_rows = old_rows_ + RulesPerTable(kNew);
  ASSERT_EQ(CountPolicyRows(agent_.Database(), kNew.plcId), new_rows);
  // The writing stage: from the file writer's first line to the end of the policy step.
  const std::optional<double> writing = TimeOfLine(clean, "WriteLocPlcXml");
  const std::optional<double> done = TimeOfLine(clean, "\"step\":\"policy\"");
  ASSERT_TRUE(writing && done) << clean.out;
  const double whole = clean.elapsed_ms;
  const double stage = *done - *writing;

  std::vector<std::pair<std::string, KillPoint>> points;
  // Before the writing stage the policy is only read: two points suffice there.
  for (int third = 1; third <= 2; ++third) {
    points.push_back(
        {"run " + std::to_string(third) + "/3", {Anchor::kStart, "", "", *writing * third / 3}});
  }
  for (int sixth = 0; sixth < 6; ++sixth) {
    points.push_back({"writing " + std::to_string(sixth) + "/6",
                      {Anchor::kLine, "WriteLocPlcXml", "", stage * sixth / 6}});
  }
  points.push_back({"file staged", {Anchor::kLine, kSaveCompleted, "", 0}});
  points.push_back({"batch committed", {Anchor::kLine, kBatchSucceeded, "", 0}});
  points.push_back({"file replaced", {Anchor::kFileReplaced, "", local_file_, 0}});

  std::vector<KillOutcome> outcomes;
  for (const auto& [name, point] : points) {
    SCOPED_TRACE("kill at " + name);
    old_state.Restore();
    const ChildResult run = RunEdrhost(agent_, {"apply", new_xml_}, ChildOptions(), point);
    if (point.anchor == Anchor::kFileReplaced || point.anchor == Anchor::kLine) {
      EXPECT_TRUE(run.anchor_seen) << "the run never reached the kill point\n" << run.out;
    }
    const std::string file = FileState();
    const TableCounts rows = CountPolicyRows(agent_.Database(), kNew.plcId);
    const std::vector<std::string> left = TemporaryFiles(agent_.Path("plugins"));
    EXPECT_TRUE(file == "old" || file == "new") << file;
    EXPECT_TRUE(rows == old_rows_ || rows == new_rows) << "a batch cut in part: " << Describe(rows);
    EXPECT_FALSE(file == "new" && rows == old_rows_)
        << "the file names the new policy while the store lacks its rows";
    const std::string then = CheckNextDelivery(file, rows, left);
    outcomes.push_back({name, run.killed, file,
                        rows == old_rows_  ? "before"
                        : rows == new_rows ? "after"
                                           : Describe(rows),
                        left.size(), then});
  }
  PrintOutcomes("kills during apply (" + std::to_string(kRules) + " rules, run " +
                    std::to_string(static_cast<int>(whole)) + " ms, writing stage " +
                    std::to_string(static_cast<int>(stage)) + " ms)",
                outcomes);
}

// A close killed at any moment, then one open: a close that had begun is finished by it (no
// row of the withdrawn policy stays, no file names it, and the change is announced), one that
// had not yet begun left the policy in force whole (its file and its rows).
TEST_F(CrashConsistencyTest, KilledDuringCloseThenOneOpen) {
  ApplyCleanly(new_xml_);
  new_document_ = ReadFileBytes(local_file_);
  const TableCounts rows_before = CountPolicyRows(agent_.Database(), kNew.plcId);
  ASSERT_EQ(rows_before, old_rows_ + RulesPerTable(kNew));
  const AgentSnapshot applied(agent_, kNew.plcId);
  const ChildResult clean = RunEdrhost(agent_, {"policy", new_xml_, "close"});
  ASSERT_EQ(clean.exit_status, 0) << clean.err;
  ASSERT_EQ(FileState(), "none");
  ASSERT_EQ(CountPolicyRows(agent_.Database(), kNew.plcId), TableCounts{});
  const std::optional<double> closing = TimeOfLine(clean, "FUN CODE NOTIFY CLOSE!");
  const std::optional<double> closed = TimeOfLine(clean, "Close fun end!");
  ASSERT_TRUE(closing && closed) << clean.out;
  const double whole = clean.elapsed_ms;
  const double stage = *closed - *closing;
  const std::string marker = local_file_ + ".closing";
  const auto StoreState = [&rows_before](const TableCounts& rows) {
    return rows == rows_before     ? std::string("before")
           : rows == TableCounts{} ? std::string("after")
                                   : Describe(rows);
  };

  std::vector<std::pair<std::string, KillPoint>> points;
  for (int third = 1; third <= 2; ++third) {
    points.push_back(
        {"run " + std::to_string(third) + "/3", {Anchor::kStart, "", "", whole * third / 3}});
  }
  constexpr int kSteps = 10;
  for (int step = 0; step < kSteps; ++step) {
    points.push_back({"closing " + std::to_string(step) + "/" + std::to_string(kSteps),
                      {Anchor::kLine, "FUN CODE NOTIFY CLOSE!", "", stage * step / kSteps}});
  }
  points.push_back({"file moved away", {Anchor::kFileDeleted, "", local_file_, 0}});
  points.push_back({"marker made", {Anchor::kFileReplaced, "", marker, 0}});
  points.push_back({"batch committed", {Anchor::kLine, kBatchSucceeded, "", 0}});
  points.push_back({"marker removed", {Anchor::kFileDeleted, "", marker, 0}});

  std::vector<KillOutcome> outcomes;
  int left_in_force = 0;
  for (const auto& [name, point] : points) {
    SCOPED_TRACE("kill at " + name);
    applied.Restore();
    const ChildResult run =
        RunEdrhost(agent_, {"policy", new_xml_, "close"}, ChildOptions(), point);
    if (point.anchor != Anchor::kStart) {
      EXPECT_TRUE(run.anchor_seen) << "the run never reached the kill point\n" << run.out;
    }
    const std::string file = FileState();
    const TableCounts rows = CountPolicyRows(agent_.Database(), kNew.plcId);
    const std::vector<std::string> left = TemporaryFiles(agent_.Path("plugins"));
    EXPECT_TRUE(file == "new" || file == "none") << file;
    EXPECT_TRUE(rows == rows_before || rows == TableCounts{})
        << "a batch cut in part: " << Describe(rows);
    EXPECT_FALSE(file == "new" && rows == TableCounts{})
        << "the file names a policy whose rows the close has deleted";

    // One open, and the close that had begun is done.
    const ChildResult open = RunEdrhost(agent_, {"open"});
    EXPECT_EQ(open.exit_status, 0) << open.err;
    EXPECT_TRUE(LogTexts(EventsOf(open), kFailureLevel).empty()) << open.out;
    const std::string file_then = FileState();
    const TableCounts rows_then = CountPolicyRows(agent_.Database(), kNew.plcId);
    EXPECT_EQ(ClosingMarkers(agent_.Path("plugins")), std::vector<std::string>{});
    const bool in_force = file_then == "new" && rows_then == rows_before;
    const bool withdrawn = file_then == "none" && rows_then == TableCounts{};
    EXPECT_TRUE(in_force || withdrawn)
        << "after the open: file " << file_then << ", rows " << Describe(rows_then);
    if (file_then == "none" && rows_then != TableCounts{}) ++left_in_force;
    // A withdrawal is announced, by the close or, when it was cut short first, by the open.
    if (withdrawn) {
      EXPECT_FALSE(edr_host_test::EventsOf(EventsOf(run), "notify").empty() &&
                   edr_host_test::EventsOf(EventsOf(open), "notify").empty())
          << "the policy was withdrawn unannounced\n"
          << run.out << open.out;
    }
    const std::string then = CheckNextDelivery(file_then, rows_then, left);
    std::string files = file;
    files += " -> ";
    files += file_then;
    std::string store = StoreState(rows);
    store += " -> ";
    store += StoreState(rows_then);
    outcomes.push_back({name, run.killed, files, store, left.size(), then});
  }
  EXPECT_EQ(left_in_force, 0) << "kills that left the withdrawn policy's rows without its file";
  PrintOutcomes("kills during close, then one open (" + std::to_string(kRules) + " rules, run " +
                    std::to_string(static_cast<int>(whole)) + " ms, close stage " +
                    std::to_string(static_cast<int>(stage)) +
                    " ms; file and store after the kill -> after the open)",
                outcomes);
  std::cout << "  kills that left the withdrawn policy's rows without its file after the open: "
            << left_in_force << " of " << points.size() << "\n";
}

// With a folder at the usual staging name, every run stages under a name of its own. Runs
// killed with the file staged leave theirs; each following delivery removes what the earlier
// ones left, so they never pile up, and a whole delivery leaves none. The folder stays.
TEST_F(CrashConsistencyTest, StagingFilesOfKilledRunsDoNotPileUp) {
  const std::string folder = local_file_ + ".tmp";
  std::filesystem::create_directory(folder);
  const auto staging_files = [&] {
    std::vector<std::string> files;
    for (const std::string& name : TemporaryFiles(agent_.Path("plugins"))) {
      if (std::filesystem::is_regular_file(agent_.Path("plugins/" + name))) files.push_back(name);
    }
    return files;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("kill " + std::to_string(round + 1));
    // Killed before the move, each run leaves the old file: the new policy is a change each time.
    const ChildResult run = RunEdrhost(agent_, {"apply", new_xml_}, ChildOptions(),
                                       {Anchor::kLine, kSaveCompleted, "", 0});
    EXPECT_TRUE(run.anchor_seen && run.killed) << run.out;
    EXPECT_EQ(staging_files().size(), 1u) << "the staging files of the runs killed before stay";
  }
  const ChildResult whole = RunEdrhost(agent_, {"apply", new_xml_});
  EXPECT_TRUE(AnyContains(LogTexts(EventsOf(whole), 0x20000), kWriteSucceeded)) << whole.out;
  EXPECT_EQ(staging_files(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_NE(ReadFileBytes(local_file_).find("\"new-"), std::string::npos)
      << "the whole delivery did not take its place";
}

}  // namespace
}  // namespace edr_reliability
