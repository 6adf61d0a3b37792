/*
 * Runs a program through fork and exec with its output on two pipes, and can kill it at a chosen
 * point. The constructor sets up the folder watch, the pipes and the child, in that order;
 * Finish() then polls both pipes and the watch in one loop, arms the kill when the anchor happens,
 * and reaps the child. A positive pid_ means a child not yet reaped: Finish() resets it, so a
 * second call returns an empty result and the destructor has nothing left to kill.
 */
#include "tests/reliability/watched_child.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace edr_reliability {

namespace {

// Longer than any run of the suite takes; a child still running then has hung.
constexpr double kWatchdogMs = 120000;

// Monotonic, so that setting the system clock cannot shift a deadline or an elapsed time.
double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void StartProgram(const char* program, char* const* argv, int out_fd, int err_fd,
                               const ChildOptions& options) {
  const int null_fd = open("/dev/null", O_RDONLY);
  // The copies that dup2 makes on 0, 1 and 2 stay open across exec, while the pipes' own
  // descriptors close there.
  if (null_fd < 0 || dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
    _exit(kChildSetupFailed);
  }
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kChildSetupFailed);
  }
  if (options.unprivileged && geteuid() == 0) {
    // Groups go first: after setuid the process no longer has the right to change them.
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
        setuid(kUnprivilegedId) != 0) {
      _exit(kChildSetupFailed);
    }
    // Root that could take its identity back has not really given it up.
    if (setuid(0) == 0 || geteuid() != kUnprivilegedId) _exit(kChildSetupFailed);
  }
  execv(program, argv);
  // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
  // the test process.
  _exit(127);
}

}  // namespace

WatchedChild::WatchedChild(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options, const KillPoint& kill)
    : kill_(kill) {
  if (kill_.anchor == KillPoint::Anchor::kFileReplaced ||
      kill_.anchor == KillPoint::Anchor::kFileDeleted) {
    // Watched before the child starts, so that no event can come before the watch.
    watch_fd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    watched_name_ = NameOf(kill_.path);
    const uint32_t mask = kill_.anchor == KillPoint::Anchor::kFileReplaced
                              ? (IN_MOVED_TO | IN_CLOSE_WRITE)
                              : (IN_DELETE | IN_MOVED_FROM);
    // The folder is watched, not the file, which may not exist yet and is a new inode after each
    // replacement.
    if (watch_fd_ < 0 || inotify_add_watch(watch_fd_, FolderOf(kill_.path).c_str(), mask) < 0) {
      ADD_FAILURE() << "cannot watch " << kill_.path << ": " << strerror(errno);
    }
  }
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make pipes for " << program;
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) CloseIfOpen(fd);
    return;
  }
  // Everything the child needs is made before the fork.
  std::vector<char*> argv;
  // Built here because allocating after fork could block on a heap lock that another thread held.
  // The pointers borrow from program and args.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  started_ms_ = NowMs();
  pid_ = fork();
  if (pid_ == 0) StartProgram(program.c_str(), argv.data(), out_pipe[1], err_pipe[1], options);
  // With its own copies of the write ends open, the parent would never see the end of the output.
  CloseIfOpen(&out_pipe[1]);
  CloseIfOpen(&err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "cannot fork for " << program << ": " << strerror(errno);
    CloseIfOpen(&out_fd_);
    CloseIfOpen(&err_fd_);
  }
}

WatchedChild::~WatchedChild() {
  // The guard matters: kill with a pid of -1 would signal every process the test is allowed to.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  CloseIfOpen(&out_fd_);
  CloseIfOpen(&err_fd_);
  CloseIfOpen(&watch_fd_);
}

ChildResult WatchedChild::Finish() {
  ChildResult result;
  if (pid_ <= 0) return result;
  double kill_at = -1;  // armed once the anchor has happened
  if (kill_.anchor == KillPoint::Anchor::kStart) {
    result.anchor_seen = true;
    kill_at = started_ms_ + kill_.delay_ms;
  }
  bool kill_sent = false;
  std::string partial;
  // Only the first occurrence counts; a later matching line or event does not move the deadline.
  const auto arm = [&](double now) {
    if (result.anchor_seen) return;
    result.anchor_seen = true;
    kill_at = now + kill_.delay_ms;
  };
  const auto kill_if_due = [&](double now) {
    if (!kill_sent && kill_at >= 0 && now >= kill_at) {
      // The child is reaped only after the loop, so pid_ cannot have passed to another process
      // yet.
      kill(pid_, SIGKILL);
      kill_sent = true;
    }
  };
  // Cuts off each complete line and leaves the rest for the next read: "ab\ncd" yields "ab" and
  // keeps "cd". Lines completed by one read share its time.
  const auto take_lines = [&](double now) {
    for (size_t end = partial.find('\n'); end != std::string::npos; end = partial.find('\n')) {
      const std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      result.lines.push_back({now - started_ms_, line});
      if (kill_.anchor == KillPoint::Anchor::kLine && line.find(kill_.text) != std::string::npos) {
        arm(now);
        kill_if_due(now);
      }
    }
  };

  // Runs until both pipes end, not until the child exits, so output still in the pipes after a
  // kill is kept.
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    double now = NowMs();
    if (now - started_ms_ > kWatchdogMs && !kill_sent) {
      ADD_FAILURE() << "the child ran longer than " << kWatchdogMs << " ms and was killed";
      kill(pid_, SIGKILL);
      kill_sent = true;
    }
    kill_if_due(now);
    double wait_ms = started_ms_ + kWatchdogMs - now;
    // Sleeps until the nearer deadline: 1000 ms after the start, with the kill due at 1500, the
    // wait is 500 ms and not the watchdog's 119000.
    if (!kill_sent && kill_at >= 0) wait_ms = std::min(wait_ms, kill_at - now);
    if (kill_sent) wait_ms = 1000;
    // poll skips negative descriptors and clears their revents, so a closed pipe or an absent
    // watch needs no special case.
    pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {watch_fd_, POLLIN, 0}};
    // The added millisecond makes up for the cut to int; otherwise a wait of 0.4 ms would become 0
    // and the loop would spin.
    const int ready = poll(fds, 3, static_cast<int>(std::max(0.0, wait_ms) + 1));
    if (ready < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll failed: " << strerror(errno);
      break;
    }
    now = NowMs();
    if (fds[2].fd >= 0 && (fds[2].revents & POLLIN) != 0) {
      alignas(inotify_event) char events[4096];
      const ssize_t got = read(watch_fd_, events, sizeof(events));
      for (ssize_t at = 0; at < got;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
        // The watch reports every file in the folder, so events for other names are passed over.
        if (event->len > 0 && watched_name_ == event->name) {
          arm(now);
          kill_if_due(now);
        }
        // Records vary in length: a fixed header, then len bytes of padded name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    for (int i = 0; i < 2; ++i) {
      int* fd = i == 0 ? &out_fd_ : &err_fd_;
      // Any event counts, since a pipe whose writers are gone may report a hang-up without POLLIN;
      // the read then returns 0.
      if (*fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t got = read(*fd, buffer, sizeof(buffer));
      if (got > 0) {
        if (i == 0) {
          result.out.append(buffer, static_cast<size_t>(got));
          partial.append(buffer, static_cast<size_t>(got));
          take_lines(now);
        } else {
          result.err.append(buffer, static_cast<size_t>(got));
        }
      } else if (got == 0 || errno != EINTR) {
        // End of output or a real error retires the pipe, which lets the loop end; an interrupted
        // read is tried again next round.
        CloseIfOpen(fd);
      }
    }
  }
  // Last output without a newline still becomes a line.
  if (!partial.empty()) result.lines.push_back({NowMs() - started_ms_, partial});

  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  result.elapsed_ms = NowMs() - started_ms_;
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child ended by SIGKILL, signal 9, gives 137.
    result.exit_status = 128 + WTERMSIG(status);
  }
  // Both halves are needed: a child that exited by itself just before the signal does not count as
  // killed.
  result.killed = kill_sent && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  CloseIfOpen(&watch_fd_);
  return result;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const ChildOptions& options, const KillPoint& kill) {
  WatchedChild child(program, args, options, kill);
  return child.Finish();
}

}  // namespace edr_reliability
