// The local file's replace where only POSIX lets a test make the trouble: a file size limit
// to write past (Windows has none to lower), a link at the temporary name (a link needs a
// privilege on Windows), and a run in another process made by fork.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_writer.h"
#include "plugin/localfile/staged_file.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using edr_test::LogCapture;
using edr_test::ReadFileBytes;
using edr_test::TempDir;
using edr_test::WriteFileBytes;
using localfile_test::kCompleted;
using localfile_test::ProcessRules;
using localfile_test::Wide;

// Lowers the process's file size limit, so that writes past it fail as on a full disk, and
// ignores the signal that would otherwise end the process; both are restored afterwards.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    applied_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }
  bool applied() const { return applied_; }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
  bool applied_ = false;
};

TEST(LocalPolicyReplaceTest, AWriteCutShortKeepsTheOldFile) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  WriteLocPlcXml(ProcessRules(WIDE("old"), 1), Wide(file));
  const std::string old_bytes = ReadFileBytes(file);
  LogCapture log;
  {
    const FileSizeLimit limit(old_bytes.size() + 10);
    ASSERT_TRUE(limit.applied());
    EXPECT_FALSE(WriteLocPlcXml(ProcessRules(WIDE("new"), 50), Wide(file)));
  }
  EXPECT_EQ(ReadFileBytes(file), old_bytes);
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml");
  EXPECT_TRUE(log.HasWith(kLogFailure, {WIDE("writing the text"), WIDE("path=") + Wide(file)}));
  EXPECT_FALSE(log.Has(kLogProgress, kCompleted));
}

// A link at the temporary name is not followed: what it leads to stays as it is.
TEST(LocalPolicyReplaceTest, ALinkAtTheTemporaryNameIsNotFollowed) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  WriteFileBytes(folder.Join("elsewhere"), "elsewhere");
  EXPECT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("one"), 1), Wide(file)));
  std::filesystem::create_symlink(folder.Join("elsewhere"), folder.Join("TrustFile_p1.xml.tmp"));
  EXPECT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("two"), 1), Wide(file)));
  EXPECT_EQ(ReadFileBytes(folder.Join("elsewhere")), "elsewhere");
  EXPECT_EQ(folder.Listing(), "TrustFile_p1.xml elsewhere");
}

// A run in another process: it stages the file and then waits to be told to move it (or dies
// there). Forked, so that the staging is the plug-in's own code in a process of its own.
class OtherProcessRun {
 public:
  explicit OtherProcessRun(const std::string& file) {
    if (pipe(staged_) != 0 || pipe(go_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(staged_[0]);
      close(go_[1]);
      StagedFile staged;
      const auto text = [](const TextPieceSink& sink) { return sink("<other/>", 8); };
      const bool ok = staged.Write(Wide(file), "", text).ok();
      char byte = ok ? 'y' : 'n';
      if (write(staged_[1], &byte, 1) != 1 || !ok) _exit(2);
      if (read(go_[0], &byte, 1) != 1) _exit(3);
      if (byte == 'k') raise(SIGKILL);  // a kill while the file is staged
      _exit(staged.MoveIntoPlace().ok() ? 0 : 1);
    }
    close(staged_[1]);
    close(go_[0]);
  }
  ~OtherProcessRun() {
    close(staged_[0]);
    close(go_[1]);
    if (pid_ > 0 && status_ < 0) Finish('k');
  }
  // Whether the other process has staged its file.
  bool Staged() {
    char byte = 0;
    return pid_ > 0 && read(staged_[0], &byte, 1) == 1 && byte == 'y';
  }
  // 'm' to move the file into place, 'k' to die; the exit status, or 128 + the signal.
  int Finish(char what) {
    if (write(go_[1], &what, 1) != 1) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
  }

 private:
  int staged_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  int status_ = -1;
};

// The staging files of TrustFile_p1.xml in `folder` (a folder among them is not counted).
std::vector<std::string> StagingFiles(const TempDir& folder) {
  std::vector<std::string> files;
  for (const std::string& name : edr_test::FolderEntries(folder.path())) {
    if (name.rfind("TrustFile_p1.xml.", 0) == 0 &&
        std::filesystem::is_regular_file(folder.Join(name))) {
      files.push_back(name);
    }
  }
  return files;
}

// Two processes that deliver to one plug-in folder: the file that one of them is staging is
// not the other's to remove, so both runs end whole; the file of a run that was killed while
// staging goes with the next write.
TEST(LocalPolicyReplaceTest, AnotherProcesssStagingStaysAndAKilledOnesGoes) {
  for (const bool folder_at_usual_name : {false, true}) {
    SCOPED_TRACE(folder_at_usual_name ? "a folder at the usual name" : "the usual name free");
    TempDir folder;
    const std::string file = folder.Join("TrustFile_p1.xml");
    if (folder_at_usual_name) std::filesystem::create_directory(file + ".tmp");
    LogCapture log;
    {
      OtherProcessRun live(file);
      ASSERT_TRUE(live.Staged());
      ASSERT_EQ(StagingFiles(folder).size(), 1u);
      EXPECT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("mine"), 1), Wide(file)));
      EXPECT_EQ(StagingFiles(folder).size(), 1u) << "the live run's file was removed";
      EXPECT_EQ(live.Finish('m'), 0) << "the live run's file did not take its place";
      EXPECT_EQ(ReadFileBytes(file), "<other/>");
    }
    {
      OtherProcessRun killed(file);
      ASSERT_TRUE(killed.Staged());
      EXPECT_EQ(killed.Finish('k'), 128 + SIGKILL);
      ASSERT_EQ(StagingFiles(folder).size(), 1u);
    }
    EXPECT_TRUE(WriteLocPlcXml(ProcessRules(WIDE("mine"), 1), Wide(file)));
    EXPECT_EQ(StagingFiles(folder), std::vector<std::string>{});
    EXPECT_NE(ReadFileBytes(file).find("mine"), std::string::npos);
    EXPECT_EQ(std::filesystem::is_directory(file + ".tmp"), folder_at_usual_name);
  }
}

}  // namespace
