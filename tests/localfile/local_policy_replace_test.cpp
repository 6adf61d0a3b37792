// Replacing the file: a reader never sees a mix of two contents, and a write that fails keeps
// the old file, leaves no temporary file behind and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_testing.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_writer.h"
#include "plugin/localfile/staged_file.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_platform.h"

namespace {

using edr_test::FileExists;
using edr_test::LogCapture;
using edr_test::ReadFileBytes;
using edr_test::TempDir;
using edr_test::WriteFileBytes;
using localfile_test::kCompleted;
using localfile_test::ProcessRules;
using localfile_test::Wide;

TEST(LocalPolicyReplaceTest, AReaderSeesOneWholeContentOrTheOther) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  LogCapture log;
  const PolicyLists small = ProcessRules(WIDE("small"), 1);
  const PolicyLists large = ProcessRules(WideString(200, u'L'), 50);
  WriteLocPlcXml(small, Wide(file));
  const std::string small_bytes = ReadFileBytes(file);
  WriteLocPlcXml(large, Wide(file));
  const std::string large_bytes = ReadFileBytes(file);
  ASSERT_NE(small_bytes, large_bytes);

  std::atomic<bool> writing{true};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    do {
      const std::string bytes = edr_test::ReadFileSharingDeletion(file);
      // Where an open is refused while the file is being replaced, nothing is read: no mix.
      if (edr_test::kReplacingRefusesOpens && bytes.empty()) continue;
      if (bytes != small_bytes && bytes != large_bytes) ++mixed;
      // Windows refuses a replace while any handle is open on the file, and the replace tries
      // for a second: a reader that reopened the file at once, read after read, would hold it
      // off for as long as it went on. Readers of the local file read it now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (writing.load());
  });
  for (int i = 0; i < 100; ++i) WriteLocPlcXml(i % 2 == 0 ? small : large, Wide(file));
  writing = false;
  reader.join();

  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml");
  EXPECT_EQ(log.Count(kLogFailure), 0u);
}

// A place where the file cannot be written, made by `prepare` inside the folder.
struct UnwritableCase {
  const char* name;
  const char* file;  // relative to the folder
  void (*prepare)(const TempDir& folder);
  const char* listing;  // the folder's entries afterwards
};
void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

void NothingToPrepare(const TempDir&) {}
void MakePlainFile(const TempDir& folder) { WriteFileBytes(folder.Join("plain"), "plain"); }
void MakeDirectoryAtTarget(const TempDir& folder) {
  std::filesystem::create_directory(folder.Join("TrustFile_p1.xml"));
  WriteFileBytes(folder.Join("TrustFile_p1.xml/inside"), "inside");
}

const UnwritableCase kUnwritableCases[] = {
    {"FolderMissing", "missing/TrustFile_p1.xml", NothingToPrepare, ""},
    {"ParentIsARegularFile", "plain/TrustFile_p1.xml", MakePlainFile, "plain"},
    {"TargetIsADirectory", "TrustFile_p1.xml", MakeDirectoryAtTarget, "TrustFile_p1.xml"},
};

class LocalPolicyUnwritableTest : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(LocalPolicyUnwritableTest, WritesNothingAndLogsTheFailureWithoutCompletion) {
  TempDir folder;
  GetParam().prepare(folder);
  const std::string file = folder.Join(GetParam().file);
  LogCapture log;
  EXPECT_FALSE(WriteLocPlcXml(ProcessRules(WIDE("n"), 3), Wide(file)));

  EXPECT_EQ(folder.Listing(), GetParam().listing);
  if (FileExists(folder.Join("plain"))) {
    EXPECT_EQ(ReadFileBytes(folder.Join("plain")), "plain");
  }
  if (FileExists(folder.Join("TrustFile_p1.xml/inside"))) {
    EXPECT_EQ(ReadFileBytes(folder.Join("TrustFile_p1.xml/inside")), "inside");
  }
  EXPECT_TRUE(log.HasWith(kLogFailure, {WIDE("path=") + Wide(file)}));
  EXPECT_FALSE(log.Has(kLogProgress, kCompleted));
}

INSTANTIATE_TEST_SUITE_P(Places, LocalPolicyUnwritableTest, ::testing::ValuesIn(kUnwritableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A staged file leaves the old one as it is until it is moved into place; one that is
// discarded, or whose owner goes, leaves nothing behind.
TEST(LocalPolicyReplaceTest, AStagedFileReplacesTheOldOneOnlyWhenMoved) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  WriteLocPlcXml(ProcessRules(WIDE("old"), 1), Wide(file));
  const std::string old_bytes = ReadFileBytes(file);
  LogCapture log;
  {
    StagedFile staged;
    ASSERT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("new"), 2), Wide(file), &staged));
    EXPECT_TRUE(log.Has(kLogProgress, kCompleted));
    EXPECT_EQ(ReadFileBytes(file), old_bytes);
    EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml TrustFile_p1.xml.tmp");
  }
  EXPECT_EQ(ReadFileBytes(file), old_bytes);
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml");

  StagedFile staged;
  ASSERT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("new"), 2), Wide(file), &staged));
  const std::string new_bytes = ReadFileBytes(folder.Join("TrustFile_p1.xml.tmp"));
  EXPECT_TRUE(staged.MoveIntoPlace().ok());
  EXPECT_EQ(ReadFileBytes(file), new_bytes);
  EXPECT_NE(new_bytes, old_bytes);
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml");
  EXPECT_EQ(staged.MoveIntoPlace().code(), StatusCode::kIoError);  // nothing staged any more
  EXPECT_EQ(ReadFileBytes(file), new_bytes);
}

// A temporary file that a writer which died left behind is taken over, and one that is a
// link is replaced, never written through.
// A reader that holds the file open without FILE_SHARE_DELETE (a scanner, say) does not keep
// a close from removing it: Windows refuses the delete while the handle is open, and the
// delete is tried again until the reader lets go.
TEST(LocalPolicyReplaceTest, AFileHeldOpenByAReaderIsStillDeleted) {
  const TempDir dir;
  const std::string path = dir.Join("TrustFile_p.xml");
  WriteFileBytes(path, "old");
  HANDLE reader = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread lets_go([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    CloseHandle(reader);
  });
  EXPECT_TRUE(DeleteLocalFile(Wide(path)).ok());
  lets_go.join();
  EXPECT_FALSE(FileExists(path));
  EXPECT_FALSE(DeleteLocalFile(Wide(path)).ok());  // nothing left to delete
}

TEST(LocalPolicyReplaceTest, ALeftoverTemporaryFileIsTakenOver) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  WriteFileBytes(folder.Join("TrustFile_p1.xml.tmp"), "half a docu");
  WriteFileBytes(folder.Join("elsewhere"), "elsewhere");
  EXPECT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("one"), 1), Wide(file)));
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml elsewhere");
  EXPECT_EQ(ReadFileBytes(file).compare(0, 3, "\xEF\xBB\xBF"), 0);
}

// A folder at the temporary name is no leftover of the file's writer: it stays as it is, and
// the write stages under a name of its own instead, every time.
TEST(LocalPolicyReplaceTest, AFolderAtTheTemporaryNameStaysAndTheWriteGoesOn) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  const std::string taken = file + ".tmp";
  std::filesystem::create_directory(taken);
  WriteFileBytes(edr_test::JoinPath(taken, "inside"), "someone's");
  for (const WCHAR* name : {WIDE("one"), WIDE("two")}) {
    LogCapture log;
    ASSERT_TRUE(WriteLocPlcXml(ProcessRules(name, 1), Wide(file)));
    EXPECT_NE(ReadFileBytes(file).find(localfile_test::Printable(name)), std::string::npos);
    EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml TrustFile_p1.xml.tmp");
    EXPECT_EQ(ReadFileBytes(edr_test::JoinPath(taken, "inside")), "someone's");
    EXPECT_TRUE(log.HasWith(kLogFailure, {WIDE("temporary name ") + Wide(taken), WIDE("left alone"),
                                          WIDE("path=") + Wide(file)}));
    EXPECT_TRUE(log.Has(kLogProgress, kCompleted));
  }
}

// Staging files that runs which died left (no handle holds them, as after a kill) are removed
// by the next write of the file, whatever name they took; a staging file that a live run
// holds stays and still takes its place afterwards; nothing else in the folder is touched.
struct LeftoverCase {
  const char* name;
  bool folder_at_usual_name;  // so that every staging takes a name of its own
};
void PrintTo(const LeftoverCase& c, std::ostream* out) { *out << c.name; }

class StagingLeftoverTest : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(StagingLeftoverTest, DeadRunsFilesGoLiveRunsAndOthersStay) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  // Names that are no staging file of TrustFile_p1.xml: another plcId's, other endings.
  const std::vector<std::string> others = {"TrustFile_p10.xml.0123456789abcdef.tmp",
                                           "TrustFile_p2.xml.tmp",
                                           "TrustFile_p1.xml.0123456789abcdeg.tmp",
                                           "TrustFile_p1.xml.0123456789abcdef0.tmp",
                                           "TrustFile_p1.xml.01234567.tmp",
                                           "TrustFile_p1.xml.tmp.old",
                                           "xTrustFile_p1.xml.tmp"};
  for (const std::string& name : others) WriteFileBytes(folder.Join(name), "someone's");
  if (GetParam().folder_at_usual_name) {
    std::filesystem::create_directory(file + ".tmp");
    WriteFileBytes(edr_test::JoinPath(file + ".tmp", "inside"), "someone's");
  }
  StagedFile live;
  const auto text = [](const TextPieceSink& sink) { return sink("<live/>", 7); };
  ASSERT_TRUE(live.Write(Wide(file), "", text).ok());
  std::vector<std::string> with_live = edr_test::FolderEntries(folder.path());
  // Dead runs' files: of both kinds of name, where the usual one is free.
  const std::vector<std::string> dead = {"TrustFile_p1.xml.00000000deadbeef.tmp",
                                         "TrustFile_p1.xml.fedcba9876543210.tmp"};
  for (const std::string& name : dead) WriteFileBytes(folder.Join(name), "half a docu");

  LogCapture log;
  ASSERT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("one"), 1), Wide(file)));
  std::vector<std::string> expected = with_live;
  expected.push_back("TrustFile_p1.xml");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(edr_test::FolderEntries(folder.path()), expected);
  for (const std::string& name : others) EXPECT_EQ(ReadFileBytes(folder.Join(name)), "someone's");
  if (GetParam().folder_at_usual_name) {
    EXPECT_EQ(ReadFileBytes(edr_test::JoinPath(file + ".tmp", "inside")), "someone's");
  }

  // The live run ends as it would have: its file takes the place.
  ASSERT_TRUE(live.MoveIntoPlace().ok());
  EXPECT_EQ(ReadFileBytes(file), "<live/>");
  expected = others;
  expected.push_back("TrustFile_p1.xml");
  if (GetParam().folder_at_usual_name) expected.push_back("TrustFile_p1.xml.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(edr_test::FolderEntries(folder.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, StagingLeftoverTest,
                         ::testing::Values(LeftoverCase{"UsualNameFree", false},
                                           LeftoverCase{"FolderAtTheUsualName", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The move into place returns only once it is on the disk: a power cut after the run has
// reported cannot bring back the old file beside the new rows.
TEST(LocalPolicyReplaceTest, TheFileTakesItsPlaceWrittenThrough) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  const LONG before = GetWriteThroughMovesForTesting();
  ASSERT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("one"), 1), Wide(file)));
  EXPECT_EQ(GetWriteThroughMovesForTesting(), before + 1);
  ASSERT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("two"), 1), Wide(file)));
  EXPECT_EQ(GetWriteThroughMovesForTesting(), before + 2);
}

}  // namespace
