#include "tests/host/check_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace edr_host_test {
namespace {

namespace fs = std::filesystem;

// Longer than any dry run of the tests takes; a check that runs longer hangs.
constexpr auto kWatchdog = std::chrono::seconds(120);

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The environment of this process with TMPDIR set to `temp`.
std::vector<std::string> EnvironmentWithTemp(const std::string& temp) {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::string(*variable).rfind("TMPDIR=", 0) != 0) variables.push_back(*variable);
  }
  variables.push_back("TMPDIR=" + temp);
  return variables;
}

std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  return pointers;
}

int StatusOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The children of `pid` that /proc lists.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// The state letter of /proc/<pid>/stat ('T' stopped, 'Z' ended), or 0 when it is gone.
char StateOf(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '\0' : stat[end + 2];
}

}  // namespace

std::vector<std::string> ScratchEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
       entry.increment(code)) {
    const std::string name = entry->path().filename().string();
    if (name.rfind("edrhost-check-", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

CheckProcess::CheckProcess(const std::string& edrhost, const std::string& temp,
                           const std::vector<std::string>& args)
    : err_path_(temp + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".err") {
  int out_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> argv = {edrhost};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = EnvironmentWithTemp(temp);
  const int spawned = posix_spawn(&pid_, edrhost.c_str(), &actions, nullptr, Pointers(argv).data(),
                                  Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  out_fd_ = out_pipe[0];
  if (spawned != 0) {
    pid_ = -1;
    ADD_FAILURE() << "cannot start " << edrhost << ": " << std::strerror(spawned);
  }
}

CheckProcess::~CheckProcess() {
  if (held_ > 0) kill(held_, SIGKILL);
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  std::error_code ignored;
  fs::remove(err_path_, ignored);
}

bool CheckProcess::HoldDryRunHost() {
  const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
  while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
    for (const pid_t child : ChildrenOf(pid_)) {
      // Only once the copy's edrhost has replaced the spawned process: the check's spawn
      // itself is not to be stopped half-way.
      const std::string command = ReadAll("/proc/" + std::to_string(child) + "/cmdline");
      if (command.find("edrhost-check-") == std::string::npos) continue;
      kill(child, SIGSTOP);
      for (char state = StateOf(child); state != 0 && state != 'Z'; state = StateOf(child)) {
        if (state == 'T' || state == 't') {
          held_ = child;
          return true;
        }
        std::this_thread::yield();
      }
      return false;  // it ended first
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = StatusOf(status);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

void CheckProcess::ReleaseDryRunHost() {
  if (held_ > 0) kill(held_, SIGCONT);
  held_ = -1;
}

void CheckProcess::CloseOutput() {
  if (out_fd_ >= 0) close(out_fd_);
  out_fd_ = -1;
}

int CheckProcess::Wait() {
  if (status_ >= 0 || pid_ <= 0) return status_;
  if (out_fd_ >= 0) {
    char buffer[4096];
    for (ssize_t got; (got = read(out_fd_, buffer, sizeof(buffer))) != 0;) {
      if (got > 0) {
        out_.append(buffer, static_cast<size_t>(got));
      } else if (errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = StatusOf(status);
  return status_;
}

std::string CheckProcess::err() const { return ReadAll(err_path_); }

namespace {

bool WriteProcFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return written;
}

// In the forked child: `temp` becomes a tmpfs of `bytes` in a mount namespace of the child's
// own (and a user namespace, unless it is root), so that nothing of it outlives the child.
bool MountSmallDisk(const std::string& temp, long long bytes) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) return false;
  if (uid != 0 && (!WriteProcFile("/proc/self/setgroups", "deny") ||
                   !WriteProcFile("/proc/self/uid_map",
                                  std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
                   !WriteProcFile("/proc/self/gid_map",
                                  std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return mount("tmpfs", temp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace

SmallDiskRun RunWithSmallDisk(const std::string& edrhost, const std::string& temp,
                              long long disk_bytes, long long file_bytes,
                              const std::vector<std::string>& args) {
  SmallDiskRun run;
  const std::string out_path = temp + "-small-disk.out";
  const std::string err_path = temp + "-small-disk.err";
  const std::string how_path = temp + "-small-disk.how";
  std::vector<std::string> argv = {edrhost};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = EnvironmentWithTemp(temp);
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    const bool mounted = MountSmallDisk(temp, disk_bytes);
    if (!mounted) {
      // As a full disk does to every file that grows past it.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {static_cast<rlim_t>(file_bytes), static_cast<rlim_t>(file_bytes)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(120);
    }
    const int how = open(how_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char* const words = mounted ? "tmpfs" : "file size limit";
    if (how < 0 || write(how, words, std::strlen(words)) < 0) _exit(121);
    close(how);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(122);
    execve(edrhost.c_str(), argv_pointers.data(), env_pointers.data());
    _exit(123);
  }
  if (pid < 0) {
    ADD_FAILURE() << "cannot fork";
    return run;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = StatusOf(status);
  run.out = ReadAll(out_path);
  run.err = ReadAll(err_path);
  run.how = ReadAll(how_path);
  return run;
}

}  // namespace edr_host_test
