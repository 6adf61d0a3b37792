/*
 * Does the benchmark's system work on Linux with POSIX calls and the /proc files. A child is
 * spawned with this process's environment and waited for at once, so one call covers its whole
 * life. The memory figures come from /proc/self/status, read afresh at each call, and resetting
 * the peak changes what later peak readings report.
 */
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "bench/bench_os.h"

extern char** environ;

namespace edr_bench {

std::string SelfPath() {
  char path[4096];
  // readlink adds no terminator, so the string is cut by the length it returns; -1 on failure
  // gives an empty path.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool quiet) {
  // Buffered lines go out first, so that they stand before the child's own output.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  // The pointers borrow from `arguments`, which outlives the spawn; the cast only meets the
  // signature of posix_spawn.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    // These actions run in the child, so this process keeps its own output streams.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // Gives the error number as its result instead of setting errno, and does not search PATH for
  // the program.
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "bench: cannot start %s\n", program.c_str());
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A child killed by a signal has no exit status; -1 keeps it apart from the statuses 0 to 255.
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "bench: %s ended by signal %d\n", program.c_str(), WTERMSIG(status));
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/edr-apply-bench-XXXXXX";
  // mkdtemp creates the folder and puts its name over the X characters in place, hence the
  // writable string.
  return mkdtemp(&pattern[0]) != nullptr ? pattern : std::string();
}

bool WriteAndSync(const std::string& path, const std::string& bytes) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return false;
  bool ok = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fsync(file) == 0 && ok;
  // close runs whatever happened before, and an earlier failure still decides the result.
  return close(file) == 0 && ok;
}

void TrimHeap() { malloc_trim(0); }

namespace {

// The value of one line of the status file: for VmRSS, "VmRSS: 5120 kB" gives 5120, as reading
// stops at the unit. The colon keeps a field from matching a longer name; a field that is not
// there gives 0.
double StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      std::istringstream value(line.substr(prefix.size()));
      double kilobytes = 0;
      value >> kilobytes;
      return kilobytes;
    }
  }
  return 0;
}

}  // namespace

double ResidentBytes() { return StatusKilobytes("VmRSS") * 1024; }

double PeakResidentBytes() {
  // A reset of VmHWM resets ru_maxrss too; the higher of the two is the peak since the reset.
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in kilobytes, like VmHWM, so both take the same factor.
  return std::max(StatusKilobytes("VmHWM") * 1024, static_cast<double>(usage.ru_maxrss) * 1024);
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // The stream buffers the digit, so a refusal by the kernel shows in its state only after the
  // flush.
  clear.flush();
  return static_cast<bool>(clear);
}

double PeakCommitBytes() { return 0; }

}  // namespace edr_bench
