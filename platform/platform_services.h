// The few services that a test may stand in for (platform_testing.h), which the plug-in and
// the agent's libraries reach through one table instead of calling them by their system
// names: the executable's path, the debugger output, the ANSI code page, thread starts,
// write-through moves and the system's randomness.
//
// One table per process, so that a test's stand-ins reach the code of every module that it
// loads. On POSIX the table lives in the platform library, and its entries are the layer's own
// functions, which carry the seams in the layer's test build only. On Windows each module holds
// a copy of the table: a shipped module binds the system's own functions; a module's test build
// (and a test program) takes the table that the test program exports, and the system's own
// functions when there is none (platform/windows/services.cpp).
#ifndef EDR_PLATFORM_PLATFORM_SERVICES_H_
#define EDR_PLATFORM_PLATFORM_SERVICES_H_

#include "platform/win_api.h"

extern "C" {

struct EdrPlatformServices {
  // GetModuleFileNameW(nullptr, buffer, size), with its results.
  DWORD(WINAPI* executable_path)(LPWSTR buffer, DWORD size);
  // OutputDebugStringW.
  void(WINAPI* debug_output)(LPCWSTR text);
  // The code page to convert with where `code_page` is asked for: CP_ACP and CP_THREAD_ACP
  // may stand for a test's page; any other comes back as it is.
  UINT(WINAPI* code_page)(UINT code_page);
  // _beginthreadex.
  uintptr_t (*begin_thread)(void* security, unsigned stack_size, _beginthreadex_proc_type start,
                            void* argument, unsigned init_flag, unsigned* thread_id);
  // MoveFileExW.
  BOOL(WINAPI* move_file)(LPCWSTR existing, LPCWSTR target, DWORD flags);
  // RtlGenRandom.
  BOOLEAN(WINAPI* random)(PVOID buffer, ULONG length);
};

// The process's table; never null, the same at every call.
EDR_PLATFORM_API const EdrPlatformServices* EdrPlatformServicesTable(void);

}  // extern "C"

namespace edr_platform {

inline DWORD ExecutablePath(LPWSTR buffer, DWORD size) {
  return EdrPlatformServicesTable()->executable_path(buffer, size);
}
inline void DebugOutput(LPCWSTR text) { EdrPlatformServicesTable()->debug_output(text); }
inline UINT CodePage(UINT code_page) { return EdrPlatformServicesTable()->code_page(code_page); }
inline uintptr_t BeginThread(void* security, unsigned stack_size, _beginthreadex_proc_type start,
                             void* argument, unsigned init_flag, unsigned* thread_id) {
  return EdrPlatformServicesTable()->begin_thread(security, stack_size, start, argument, init_flag,
                                                  thread_id);
}
// Not MoveFile: <windows.h> makes that name a macro.
inline BOOL MoveFileWithFlags(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  return EdrPlatformServicesTable()->move_file(existing, target, flags);
}
inline BOOLEAN SystemRandom(PVOID buffer, ULONG length) {
  return EdrPlatformServicesTable()->random(buffer, length);
}

}  // namespace edr_platform

#endif  // EDR_PLATFORM_PLATFORM_SERVICES_H_
