#include "agent/host/host_platform.h"

#include "platform/win_api.h"
#include "text/text_convert.h"

#ifdef _WIN32
#include <shellapi.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace host_platform {

#ifdef _WIN32

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  // Parses the process's wide command line afresh rather than argv, so characters outside the ANSI
  // code page survive.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(WideString(wide[i])));
  // The pointer array and its strings are one block, freed by a single call once all are
  // converted.
  LocalFree(wide);
  return arguments;
}

namespace {
// Kept at namespace scope because an atexit handler takes no arguments.
UINT console_code_page = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(console_code_page); }
}  // namespace

void UseUtf8Output() {
  console_code_page = GetConsoleOutputCP();
  if (console_code_page == 0 || console_code_page == CP_UTF8) return;  // no console, or UTF-8
  // The handler is registered after a successful switch, so a console that was left alone is not
  // touched at exit.
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(&RestoreConsoleCodePage);
}

namespace {

// One argument as CommandLineToArgvW and the C run-time read it back: quoted when it holds a
// blank or a quote, each quote escaped, and the backslashes before a quote (or the closing
// one) doubled.
std::wstring QuotedArgument(const std::wstring& argument) {
  // An empty argument has to be quoted too, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      // Held back until the next character shows whether they stand before a quote and need
      // doubling.
      ++backslashes;
      continue;
    }
    // For a\"b one backslash is pending at the quote, so 1 * 2 + 1 = 3 are written before it; they
    // read back as one backslash and a literal quote. Before any other character the count stays
    // as it was.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring Wide(const std::string& utf8) {
  const WideString wide = BytesToWide(utf8, CP_UTF8);
  return std::wstring(wide.begin(), wide.end());
}

std::string SystemMessage(DWORD error) {
  std::string reason = "error " + std::to_string(error);
  LPWSTR text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
  // are no arguments to fill them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length != 0 && text != nullptr) {
    std::string message = WideToUtf8(WideString(text, length));
    // System messages end in a full stop and a line break; trimming them lets the text sit inside
    // a longer line, as in "error 5: Access is denied".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
    if (!message.empty()) reason += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return reason;
}

}  // namespace

bool MakePrivateFolder(const std::string& path, bool* exists, std::string* error) {
  // The folder takes the ACL of the temporary folder, which is the user's own.
  *exists = false;
  if (CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  *exists = GetLastError() == ERROR_ALREADY_EXISTS;
  *error = "cannot make the folder " + path + ": " + SystemMessage(GetLastError());
  return false;
}

bool IsOwnPrivateFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

namespace {

// What a stop asked for, and the program that RunProgram runs meanwhile (null when none).
std::atomic<int> stop_signal{0};
std::atomic<HANDLE> running_child{nullptr};

// Runs on a thread of its own that the system starts.
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  int expected = 0;
  stop_signal.compare_exchange_strong(expected, event == CTRL_CLOSE_EVENT ? SIGTERM : SIGINT);
  const HANDLE child = running_child.load();
  if (child != nullptr) TerminateProcess(child, 128 + SIGTERM);
  return TRUE;
}

}  // namespace

void StopOnSignals() { SetConsoleCtrlHandler(&OnConsoleControl, TRUE); }

int StopSignal() { return stop_signal.load(); }

void EndLikeTheSignal(int) {
  // As the console ends a program on Ctrl+C.
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                std::string* out, int* exit_status, std::string* error) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    *error = "cannot make a pipe: " + SystemMessage(GetLastError());
    return false;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // The child's standard error is this program's; a handle passed on must be inheritable.
  HANDLE error_handle = nullptr;
  const HANDLE own_error = GetStdHandle(STD_ERROR_HANDLE);
  if (own_error != nullptr && own_error != INVALID_HANDLE_VALUE) {
    DuplicateHandle(GetCurrentProcess(), own_error, GetCurrentProcess(), &error_handle, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = error_handle;
  std::wstring command_line = QuotedArgument(Wide(program));
  for (const std::string& argument : arguments)
    command_line += L" " + QuotedArgument(Wide(argument));
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(Wide(program).c_str(), &command_line[0], nullptr, nullptr,
                                      TRUE, 0, nullptr, nullptr, &startup, &process);
  const DWORD start_error = GetLastError();
  CloseHandle(write_end);
  if (error_handle != nullptr) CloseHandle(error_handle);
  if (!started) {
    CloseHandle(read_end);
    *error = "cannot start " + program + ": " + SystemMessage(start_error);
    return false;
  }
  running_child.store(process.hProcess);
  if (StopSignal() != 0) TerminateProcess(process.hProcess, 128 + SIGTERM);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got != 0) {
    out->append(buffer, got);
  }
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  running_child.store(nullptr);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  *exit_status = static_cast<int>(code);
  return true;
}

std::string LastLoadFailure() { return SystemMessage(GetLastError()); }

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Output() {}

bool MakePrivateFolder(const std::string& path, bool* exists, std::string* error) {
  *exists = false;
  if (mkdir(path.c_str(), 0700) == 0) return true;
  *exists = errno == EEXIST;
  *error = "cannot make the folder " + path + ": " + std::strerror(errno);
  return false;
}

bool IsOwnPrivateFolder(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

namespace {

// What a stop asked for, and the program that RunProgram runs meanwhile (0 when none): both
// read by the signal handler, so of types it may touch.
volatile sig_atomic_t stop_signal = 0;
std::atomic<pid_t> running_child{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "a signal handler reads it");

void OnStopSignal(int signal) {
  if (stop_signal == 0) stop_signal = signal;
  const pid_t child = running_child.load();
  if (child > 0) kill(child, SIGKILL);
}

}  // namespace

void StopOnSignals() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction action = {};
    // One that the program was started with ignored (a job in the background, nohup) stays so.
    if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    action = {};
    action.sa_handler = &OnStopSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

int StopSignal() { return stop_signal; }

void EndLikeTheSignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                std::string* out, int* exit_status, std::string* error) {
  int pipe_ends[2] = {-1, -1};
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
    *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  if (spawned != 0) {
    close(pipe_ends[0]);
    *error = "cannot start " + program + ": " + std::strerror(spawned);
    return false;
  }
  running_child.store(pid);
  if (StopSignal() != 0) kill(pid, SIGKILL);  // a stop before the handler could know it
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(pipe_ends[0], buffer, sizeof(buffer));
    if (got > 0) {
      out->append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  // Before the child is reaped, while its process id cannot be another's yet.
  running_child.store(0);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::string LastLoadFailure() {
  // The platform layer's LoadLibraryW is dlopen: its message waits in dlerror.
  const char* const message = dlerror();
  // Reading dlerror clears it, so a second call after the same failure falls back on the error
  // number.
  return message != nullptr ? message : "error " + std::to_string(GetLastError());
}

#endif

bool TemporaryFolder(std::string* path, std::string* error) {
  std::error_code code;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(code);
  if (code) {
    *error = "no temporary folder: " + code.message();
    return false;
  }
  *path = host_paths::Utf8Path(temp);
  while (path->size() > 1 && host_paths::LastSeparator(*path) == path->size() - 1) {
    path->pop_back();
  }
  return true;
}

bool RemoveFolder(const std::string& path, std::string* error) {
#ifdef _WIN32
  constexpr int kAttempts = 100;
#else
  constexpr int kAttempts = 1;
#endif
  std::error_code code;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // No pause before the first attempt; 100 attempts make 99 pauses of 50 ms, so a folder that
    // stays in use is given up after about five seconds.
    if (attempt != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    code.clear();
    // A path that does not exist is no error here and counts as removed.
    std::filesystem::remove_all(host_paths::NativePath(path), code);
    if (!code) return true;
  }
  *error = code.message();
  return false;
}

}  // namespace host_platform
