// The host services of platform_host.h for a shipped host program on Windows, where the
// layer is kernel32 itself and the modules the host loads call the system directly: the
// debug-output listener (debug_output_catch.cpp) and the live threads, which are the threads
// of the process that were not there when the program started.
#include <algorithm>
#include <vector>

#include "platform/platform_host.h"
// After <windows.h>, which platform_host.h brings.
#include <tlhelp32.h>

namespace {

// The ids of this process's threads, sorted; empty when the system cannot list them.
std::vector<DWORD> ProcessThreads() {
  std::vector<DWORD> ids;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  const DWORD process = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process) ids.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Taken while the program starts, before it can load a module that starts threads.
const std::vector<DWORD>& StartupThreads() {
  static const std::vector<DWORD>* const threads = new std::vector<DWORD>(ProcessThreads());
  return *threads;
}
[[maybe_unused]] const bool g_startup_threads_taken = !StartupThreads().empty();

}  // namespace

extern "C" LONG GetLiveThreadCount(void) {
  const std::vector<DWORD>& startup = StartupThreads();
  const DWORD caller = GetCurrentThreadId();
  LONG live = 0;
  for (const DWORD id : ProcessThreads()) {
    if (id != caller && !std::binary_search(startup.begin(), startup.end(), id)) ++live;
  }
  return live;
}
