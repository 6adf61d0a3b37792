// The local file's replace where only POSIX lets a test make the trouble: a file size limit
// to write past (Windows has none to lower), and a link at the temporary name (a link needs a
// privilege on Windows).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_writer.h"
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

}  // namespace
