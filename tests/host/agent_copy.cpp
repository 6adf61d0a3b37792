/*
 * Runs programs as child processes and turns what they print into data the tests can check.
 * AgentCopy lays out a private agent folder and its Run starts edrhost there through RunProgram,
 * which Sha256OfFile uses too. The captured output then goes through ParseJsonLines, and EventsOf
 * picks events from the parsed list. A failed pipe or start is recorded as a test failure, not
 * thrown, and the caller gets a RunResult whose exit_status is still -1.
 */
#include "tests/host/agent_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

extern char** environ;

namespace edr_host_test {
namespace {

namespace fs = std::filesystem;

// Closes the spawn attributes whatever way the run ends.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Resetting the descriptor to -1 makes a second call harmless, and lets the pipe error path pass
// ends that were never opened.
void CloseIfOpen(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Reads both pipes until the child has closed them, so that neither can fill up and stall it.
void DrainPipes(int out_fd, int err_fd, RunResult* result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* targets[2] = {&result->out, &result->err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe may report only a hang-up without POLLIN, so whatever event is set leads to
      // a read, which then returns 0 at the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop. An
        // interrupted read leaves its pipe in place for the next round.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
  RunResult result;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // Close-on-exec drops the original pipe ends in the child, while the copies dup2 makes on 1 and
  // 2 stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make pipes for " << program;
    for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) CloseIfOpen(fd);
    return result;
  }
  SpawnActions spawn;
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&spawn.actions, err_pipe[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &spawn.actions, nullptr, argv.data(), environ);
  // The parent must drop its write ends before draining, or the reads would never see the end and
  // poll would wait forever.
  CloseIfOpen(&out_pipe[1]);
  CloseIfOpen(&err_pipe[1]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << strerror(spawned);
  } else {
    DrainPipes(out_pipe[0], err_pipe[0], &result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 9, for example, gives 137.
    if (WIFEXITED(status))
      result.exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
      result.exit_status = 128 + WTERMSIG(status);
  }
  CloseIfOpen(&out_pipe[0]);
  CloseIfOpen(&err_pipe[0]);
  return result;
}

std::vector<Json::Value> ParseJsonLines(const std::string& out) {
  std::vector<Json::Value> events;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json::Value event;
    std::string error;
    // Non-objects are refused because EventsOf looks members up by name. A bad line is skipped
    // after the failure is recorded, so later events still come back.
    if (!reader->parse(line.data(), line.data() + line.size(), &event, &error) ||
        !event.isObject()) {
      ADD_FAILURE() << "not a JSON object line: " << line << " (" << error << ")";
      continue;
    }
    events.push_back(event);
  }
  return events;
}

std::vector<Json::Value> EventsOf(const std::vector<Json::Value>& events, const std::string& kind) {
  std::vector<Json::Value> chosen;
  for (const Json::Value& event : events) {
    if (event["event"].asString() == kind) chosen.push_back(event);
  }
  return chosen;
}

std::string Sha256OfFile(const std::string& path) {
  const RunResult run = RunProgram("sha256sum", {"--", path});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  return run.out.substr(0, run.out.find(' '));
}

// temp_ is declared before folder_, so the temporary directory exists when its path is joined
// here.
AgentCopy::AgentCopy(const std::string& folder_name) : folder_(temp_.Join(folder_name)) {
  fs::copy(EDR_AGENT_FOLDER, folder_, fs::copy_options::recursive);
  // A person may have run the build's own agent folder: its store and local policy files
  // are not part of a fresh agent.
  for (const fs::path& folder : {fs::path(folder_), fs::path(folder_) / "plugins"}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // Matching by prefix also removes files whose names continue after WhiteList.dat.
      if (name.rfind("WhiteList.dat", 0) == 0 || name.rfind("TrustFile_", 0) == 0) {
        fs::remove(entry.path());
      }
    }
  }
}

RunResult AgentCopy::Run(const std::vector<std::string>& args) const {
  return RunProgram(Path("edrhost"), args);
}

}  // namespace edr_host_test
