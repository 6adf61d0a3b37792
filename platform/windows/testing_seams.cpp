// The seams of platform_testing.h on Windows, where the layer itself is kernel32: in test
// programs only.
//
// kernel32 has no settings to change, so the seams are the test program's services table
// (platform_services.h): the program exports it, the test builds of the project's DLLs find it
// there, and each of its entries passes its call on to the system unchanged while no seam is
// set. A call by a system name rather than through the table is the system's own. The live
// threads of platform_host.h are here the threads started through the table.
#include <atomic>
#include <cerrno>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>

#include "platform/platform_services.h"
#include "platform/platform_testing.h"
#include "platform/windows/debug_output_catch.h"

namespace {

// ----- the seams' state ----------------------------------------------------------------------

std::mutex g_state_mutex;
std::wstring g_executable_path;    // empty: the real one
std::atomic<UINT> g_code_page{0};  // 0: the system's
std::atomic<LONG> g_failing_thread_starts{0};
std::atomic<LONG> g_failing_random_draws{0};
std::atomic<LONG> g_live_threads{0};
std::atomic<LONG> g_write_through_moves{0};

// ----- the table's entries ---------------------------------------------------------------------

// The wide text itself, as Windows 10 hands it to a debugger (Wine would pass on only its
// ANSI form); a null text is nothing to send.
void WINAPI SeamDebugOutput(LPCWSTR text) {
  if (text == nullptr) return;
  if (!edr_platform::DeliverDebugOutput(text)) OutputDebugStringW(text);
}

DWORD WINAPI SeamExecutablePath(LPWSTR buffer, DWORD size) {
  std::wstring path;
  {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    path = g_executable_path;
  }
  if (path.empty()) return GetModuleFileNameW(nullptr, buffer, size);
  // As Windows does it: a buffer too small gets what fits and a terminator, and the
  // result is its size.
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::wmemcpy(buffer, path.c_str(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::wmemcpy(buffer, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

UINT WINAPI SeamCodePage(UINT code_page) {
  const UINT chosen = g_code_page.load();
  return chosen != 0 && (code_page == CP_ACP || code_page == CP_THREAD_ACP) ? chosen : code_page;
}

// Takes one of the failures still to come; false when none is left.
bool TakeFailure(std::atomic<LONG>* failures) {
  for (LONG failing = failures->load(); failing > 0;) {
    if (failures->compare_exchange_weak(failing, failing - 1)) return true;
  }
  return false;
}

BOOLEAN WINAPI SeamRandom(PVOID buffer, ULONG length) {
  if (TakeFailure(&g_failing_random_draws)) return FALSE;
  return RtlGenRandom(buffer, length);
}

// The system writes such a move through before it returns: what is counted is that it was
// asked for and done.
BOOL WINAPI SeamMoveFile(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  const BOOL moved = MoveFileExW(existing, target, flags);
  if (moved && (flags & MOVEFILE_WRITE_THROUGH) != 0) g_write_through_moves.fetch_add(1);
  return moved;
}

struct ThreadStart {
  _beginthreadex_proc_type start;
  void* argument;
};

unsigned WINAPI CountedThread(void* argument) {
  ThreadStart* const start = static_cast<ThreadStart*>(argument);
  const _beginthreadex_proc_type function = start->start;
  void* const function_argument = start->argument;
  delete start;
  const unsigned result = function(function_argument);
  g_live_threads.fetch_sub(1);
  return result;
}

uintptr_t SeamBeginThread(void* security, unsigned stack_size, _beginthreadex_proc_type start,
                          void* argument, unsigned init_flag, unsigned* thread_id) {
  if (TakeFailure(&g_failing_thread_starts)) {
    // What the run-time library reports when the system has no thread to give.
    errno = EAGAIN;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  ThreadStart* const counted = new (std::nothrow) ThreadStart{start, argument};
  if (counted == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  g_live_threads.fetch_add(1);
  const uintptr_t thread =
      _beginthreadex(security, stack_size, &CountedThread, counted, init_flag, thread_id);
  if (thread == 0) {
    g_live_threads.fetch_sub(1);
    delete counted;
  }
  return thread;
}

const EdrPlatformServices kProgramServices = {
    &SeamExecutablePath, &SeamDebugOutput, &SeamCodePage,
    &SeamBeginThread,    &SeamMoveFile,    &SeamRandom,
};

}  // namespace

// Exported by the test program, where the lookup of the test builds (services.cpp) finds it.
// In this file, so that a program that uses any seam has it.
extern "C" __declspec(dllexport) const EdrPlatformServices* EdrPlatformServicesForTesting(void) {
  return &kProgramServices;
}

extern "C" LONG GetLiveThreadCount(void) { return g_live_threads.load(); }

extern "C" LONG GetWriteThroughMovesForTesting(void) { return g_write_through_moves.load(); }

extern "C" BOOL SetAnsiCodePageForTesting(UINT code_page) {
  if (code_page != CP_UTF8 && code_page != 1252 && code_page != 936) return FALSE;
  if (!IsValidCodePage(code_page)) return FALSE;
  g_code_page.store(code_page);
  return TRUE;
}

extern "C" void SetExecutablePathForTesting(const WCHAR* path) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_executable_path = path != nullptr ? path : L"";
}

extern "C" void FailThreadStartsForTesting(LONG count) { g_failing_thread_starts.store(count); }

extern "C" void FailRandomForTesting(LONG count) { g_failing_random_draws.store(count); }
