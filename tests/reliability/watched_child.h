// A program run as a child process that the test watches while it runs: its output line by
// line, with the time each line came, and the files of one folder. The test can have it
// killed with SIGKILL at a chosen point, run it as an unprivileged user, or limit the size
// of the files it may write.
#ifndef EDR_TESTS_RELIABILITY_WATCHED_CHILD_H_
#define EDR_TESTS_RELIABILITY_WATCHED_CHILD_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace edr_reliability {

// The user and group that an unprivileged child runs as ("nobody" on Debian).
constexpr uid_t kUnprivilegedId = 65534;

// The exit status of a child that could not take on its identity or limit before its program
// started.
constexpr int kChildSetupFailed = 125;

// What the child process is given besides its arguments.
struct ChildOptions {
  // Runs as kUnprivilegedId (user and group, no supplementary groups); when the test does not
  // run as root the child keeps the test's own identity, which is unprivileged already.
  bool unprivileged = false;
  // A limit on the size of every file the child writes (RLIMIT_FSIZE), with SIGXFSZ ignored
  // so that a write past it fails as on a full disk; negative: no limit.
  long long file_size_limit = -1;
};

// Where the child is killed: `delay_ms` after its anchor.
struct KillPoint {
  enum class Anchor {
    kNever,
    kStart,         // the child's start
    kLine,          // the first output line that contains `text`
    kFileReplaced,  // `path` moved into place or closed after writing
    kFileDeleted,   // `path` removed or moved away
  };
  Anchor anchor = Anchor::kNever;
  std::string text;
  std::string path;
  double delay_ms = 0;
};

struct OutputLine {
  double at_ms;  // since the child's start
  std::string text;
};

struct ChildResult {
  int exit_status = -1;           // the exit code, or 128 + the signal that ended it
  bool killed = false;            // the kill point was reached while the child ran
  bool anchor_seen = false;       // the kill point's anchor happened
  double elapsed_ms = 0;          // until the child ended
  std::vector<OutputLine> lines;  // standard output
  std::string out;                // standard output as one text
  std::string err;
};

// A child process started at construction. The destructor kills and reaps one still running.
class WatchedChild {
 public:
  WatchedChild(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = ChildOptions(), const KillPoint& kill = KillPoint());
  ~WatchedChild();
  WatchedChild(const WatchedChild&) = delete;
  WatchedChild& operator=(const WatchedChild&) = delete;

  // Reads the child's output until it ends, killing it at the kill point, and reaps it. A
  // child that runs longer than two minutes is killed and fails the test.
  ChildResult Finish();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int watch_fd_ = -1;
  KillPoint kill_;
  std::string watched_name_;
  double started_ms_ = 0;
};

// Runs the child to its end (or its kill point).
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options = ChildOptions(),
                     const KillPoint& kill = KillPoint());

}  // namespace edr_reliability

#endif  // EDR_TESTS_RELIABILITY_WATCHED_CHILD_H_
