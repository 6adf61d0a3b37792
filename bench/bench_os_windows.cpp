#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <cstdio>

#include "bench/bench_os.h"
#include "text/text_convert.h"

namespace edr_bench {
namespace {

WideString Wide(const std::string& utf8) { return BytesToWide(utf8, CP_UTF8); }

// One argument as CommandLineToArgvW and the C run-time read it back: quoted, with the
// backslashes before a quote doubled.
void AppendQuoted(const std::string& argument, std::string* line) {
  if (!line->empty()) *line += ' ';
  *line += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows. Before a quote they are doubled and one more
    // escapes the quote, so one backslash and a quote become three backslashes and a quote; before
    // any other character they stay as they were.
    line->append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

PROCESS_MEMORY_COUNTERS Counters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    // All zeros, which callers read as unknown.
    counters = PROCESS_MEMORY_COUNTERS{};
  }
  return counters;
}

}  // namespace

std::string SelfPath() {
  WCHAR path[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  // On a path too long for the buffer the call returns the buffer's size, so that length means a
  // cut path and gives an empty result.
  return length > 0 && length < MAX_PATH * 4 ? WideToUtf8(WideString(path, length)) : "";
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool quiet) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::string line;
  for (const std::string& argument : arguments) AppendQuoted(argument, &line);
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  WideString command = Wide(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE null_device = INVALID_HANDLE_VALUE;
  if (quiet) {
    // TRUE makes the handle inheritable; the child receives it because `quiet` is also passed as
    // the inherit flag below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    null_device = CreateFileW(WIDE("NUL"), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, OPEN_EXISTING, 0, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // With STARTF_USESTDHANDLES all three handles are taken from this structure, so the input has
    // to be passed on as well.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = null_device;
    startup.hStdError = null_device;
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(Wide(program).c_str(), &command[0], nullptr, nullptr, quiet,
                                      0, nullptr, nullptr, &startup, &process);
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  if (!started) {
    std::fprintf(stderr, "bench: cannot start %s: error %lu\n", program.c_str(), GetLastError());
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL have_status = GetExitCodeProcess(process.hProcess, &status);
  // The handles are this process's own references and are closed after the exit code is read,
  // which needs one of them.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return have_status ? static_cast<int>(status) : -1;
}

std::string MakeTempFolder() {
  WCHAR base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  // A length above MAX_PATH is the size the call would have needed, not a path.
  if (length == 0 || length > MAX_PATH) return "";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "edr-apply-bench-%lu-%u", GetCurrentProcessId(), attempt);
    // GetTempPathW ends its path with a backslash, so the name follows directly.
    const std::string folder = WideToUtf8(WideString(base, length)) + name;
    // Creation fails when the name is taken, so success proves the folder new; otherwise the next
    // number is tried.
    if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) return folder;
  }
  return "";
}

bool WriteAndSync(const std::string& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    // WriteFile counts in a DWORD, so large data goes in pieces of at most 1 GiB: 2.5 GiB takes
    // three writes. Empty data takes none and still leaves a flushed, empty file.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    ok = WriteFile(file, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
    done += written;
  }
  ok = FlushFileBuffers(file) && ok;
  // The handle is closed even after a failure, which `ok` still carries into the result.
  return CloseHandle(file) && ok;
}

void TrimHeap() {}

double ResidentBytes() { return static_cast<double>(Counters().WorkingSetSize); }
double PeakResidentBytes() { return static_cast<double>(Counters().PeakWorkingSetSize); }
bool ResetPeakResident() { return false; }
// Despite its name this field is the peak of committed memory, not of bytes in the page file.
double PeakCommitBytes() { return static_cast<double>(Counters().PeakPagefileUsage); }

}  // namespace edr_bench
