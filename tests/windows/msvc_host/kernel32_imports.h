// The kernel32 functions the test host calls, declared here: the host is built without any
// Windows header or library, so that nothing but the compiler decides its ABI. The import
// library is made from kernel32.def, which must list each of these.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_KERNEL32_IMPORTS_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_KERNEL32_IMPORTS_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

typedef void* HANDLE;
typedef void* HMODULE;
typedef unsigned long DWORD;
typedef void (*FARPROC)();

constexpr DWORD kStdOutputHandle = static_cast<DWORD>(-11);
constexpr DWORD kTlsOutOfIndexes = 0xFFFFFFFF;
constexpr DWORD kGenericRead = 0x80000000;
constexpr DWORD kFileShareAll = 0x7;  // read, write and delete
constexpr DWORD kOpenExisting = 3;
constexpr DWORD kMemCommit = 0x1000;
constexpr DWORD kMemPrivate = 0x20000;
constexpr DWORD kInfinite = 0xFFFFFFFF;
inline HANDLE InvalidHandle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

// MEMORY_BASIC_INFORMATION: 28 bytes on 32-bit Windows; 48 on x64, where natural alignment
// puts RegionSize at 24 and PartitionId (unread here) lies in the padding before it.
struct MemoryRegion {
  void* BaseAddress;
  void* AllocationBase;
  DWORD AllocationProtect;
  uintptr_t RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

// kernel32's exports are __stdcall (on x64 the one convention) and imported through the
// import table.
#define KERNEL32_IMPORT extern "C" __declspec(dllimport)
#define WINAPI __stdcall

typedef DWORD(WINAPI* ThreadStart)(void* argument);

KERNEL32_IMPORT BOOL WINAPI CloseHandle(HANDLE handle);
KERNEL32_IMPORT HANDLE WINAPI CreateFileW(const WCHAR* name, DWORD access, DWORD share,
                                          void* security, DWORD disposition, DWORD attributes,
                                          HANDLE template_file);
KERNEL32_IMPORT HANDLE WINAPI CreateThread(void* security, uintptr_t stack_size, ThreadStart start,
                                           void* argument, DWORD flags, DWORD* thread_id);
KERNEL32_IMPORT __attribute__((noreturn)) void WINAPI ExitProcess(unsigned code);
KERNEL32_IMPORT BOOL WINAPI FreeLibrary(HMODULE module);
KERNEL32_IMPORT WCHAR* WINAPI GetCommandLineW();
KERNEL32_IMPORT BOOL WINAPI GetHandleInformation(HANDLE handle, DWORD* flags);
KERNEL32_IMPORT DWORD WINAPI GetLastError();
KERNEL32_IMPORT DWORD WINAPI GetModuleFileNameW(HMODULE module, WCHAR* name, DWORD size);
KERNEL32_IMPORT FARPROC WINAPI GetProcAddress(HMODULE module, const char* name);
KERNEL32_IMPORT HANDLE WINAPI GetStdHandle(DWORD which);
KERNEL32_IMPORT HMODULE WINAPI LoadLibraryW(const WCHAR* name);
KERNEL32_IMPORT BOOL WINAPI QueryPerformanceCounter(int64_t* count);
KERNEL32_IMPORT BOOL WINAPI QueryPerformanceFrequency(int64_t* frequency);
KERNEL32_IMPORT BOOL WINAPI ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read,
                                     void* overlapped);
KERNEL32_IMPORT void WINAPI Sleep(DWORD milliseconds);
KERNEL32_IMPORT DWORD WINAPI TlsAlloc();
KERNEL32_IMPORT BOOL WINAPI TlsFree(DWORD index);
KERNEL32_IMPORT DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
KERNEL32_IMPORT uintptr_t WINAPI VirtualQuery(const void* address, MemoryRegion* region,
                                              uintptr_t size);
KERNEL32_IMPORT BOOL WINAPI WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written,
                                      void* overlapped);

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_KERNEL32_IMPORTS_H_
