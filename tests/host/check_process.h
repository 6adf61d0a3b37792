// `edrhost check` as a running process that a test can stop at a known point: the dry run's
// own host, in its scratch copy, is caught once it runs and held stopped, so that whatever
// the test then does to the check (a signal, a reader that goes away, another check beside
// it) happens while the scratch copy is there, whatever the machine's speed. And a TMPDIR on a
// file system with little room, for a check whose scratch disk fills up.
#ifndef EDR_TESTS_HOST_CHECK_PROCESS_H_
#define EDR_TESTS_HOST_CHECK_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace edr_host_test {

// The entries of `folder` named edrhost-check-*, sorted.
std::vector<std::string> ScratchEntries(const std::string& folder);

class CheckProcess {
 public:
  // Starts `edrhost ARGS...` with TMPDIR=`temp`, its output into a pipe that this object
  // reads, its standard error into a file.
  CheckProcess(const std::string& edrhost, const std::string& temp,
               const std::vector<std::string>& args);
  // Ends what is still running of it, held or not.
  ~CheckProcess();
  CheckProcess(const CheckProcess&) = delete;
  CheckProcess& operator=(const CheckProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits until the check runs its dry-run host (the copy's edrhost, after its exec) and
  // stops that host. False when the check ended first or the host ended before it was caught.
  bool HoldDryRunHost();
  // Lets the held host go on.
  void ReleaseDryRunHost();
  // Closes the reading end of the check's output, as `| head` does once it has read enough.
  void CloseOutput();
  // Waits for the check's end: its exit status, or 128 + the signal that ended it. The output
  // read until then is in out().
  int Wait();
  const std::string& out() const { return out_; }
  std::string err() const;

 private:
  pid_t pid_ = -1;
  pid_t held_ = -1;
  int out_fd_ = -1;
  std::string err_path_;
  std::string out_;
  int status_ = -1;
};

// Runs `edrhost ARGS...` with TMPDIR on a file system of `disk_bytes` bytes of its own (a
// tmpfs in a mount namespace of the child's, which goes with it), or, where no such namespace
// can be had, with a limit of `file_bytes` on the size of every file it writes. `how` tells
// which.
struct SmallDiskRun {
  int exit_status = -1;
  std::string out, err, how;
};
SmallDiskRun RunWithSmallDisk(const std::string& edrhost, const std::string& temp,
                              long long disk_bytes, long long file_bytes,
                              const std::vector<std::string>& args);

}  // namespace edr_host_test

#endif  // EDR_TESTS_HOST_CHECK_PROCESS_H_
