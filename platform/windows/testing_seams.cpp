// The seams of platform_testing.h on Windows, where the layer itself is kernel32.
#include "platform/platform_testing.h"

// After <windows.h>, which platform_testing.h brings.
#include <tlhelp32.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// OutputDebugStringW raises one of these for the debugger (the wide one on Windows 10 and
// later, the ANSI one before and under Wine), and takes a continued exception as "a
// debugger has taken the text".
constexpr DWORD kDebugPrintAnsi = 0x40010006;  // DBG_PRINTEXCEPTION_C
constexpr DWORD kDebugPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

std::mutex g_listener_mutex;
DebugOutputListener g_listener = nullptr;
void* g_listener_context = nullptr;
PVOID g_handler = nullptr;

void Deliver(const WCHAR* text) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (g_listener != nullptr) g_listener(g_listener_context, text);
}

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != kDebugPrintWide && record->ExceptionCode != kDebugPrintAnsi) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  {
    std::lock_guard<std::mutex> lock(g_listener_mutex);
    if (g_listener == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  }
  if (record->NumberParameters < 2 || record->ExceptionInformation[1] == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == kDebugPrintWide) {
    Deliver(reinterpret_cast<const WCHAR*>(record->ExceptionInformation[1]));
  } else {
    const char* ansi = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const int size = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (size > 0) {
      std::vector<WCHAR> wide(static_cast<size_t>(size));
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), size);
      Deliver(wide.data());
    }
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

std::vector<DWORD> ThreadsOfThisProcess() {
  std::vector<DWORD> ids;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  THREADENTRY32 entry;
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == self) ids.push_back(entry.th32ThreadID);
  }
  CloseHandle(snapshot);
  return ids;
}

// The threads that the process had before any of its code ran: the loader's, the main one.
const std::vector<DWORD> g_initial_threads = ThreadsOfThisProcess();

}  // namespace

extern "C" void SetDebugOutputListener(DebugOutputListener listener, void* context) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (listener != nullptr && g_handler == nullptr) {
    g_handler = AddVectoredExceptionHandler(1, &CatchDebugOutput);
  }
  g_listener = listener;
  g_listener_context = context;
}

extern "C" LONG GetLiveThreadCount(void) {
  LONG count = 0;
  for (DWORD id : ThreadsOfThisProcess()) {
    if (std::find(g_initial_threads.begin(), g_initial_threads.end(), id) ==
        g_initial_threads.end()) {
      ++count;
    }
  }
  return count;
}
