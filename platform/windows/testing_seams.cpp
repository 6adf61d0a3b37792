// The seams of platform_testing.h on Windows, where the layer itself is kernel32.
//
// kernel32 has no settings to change, so the seams stand between a module and kernel32: the
// import table of the program and of every module that it loads afterwards (the plug-in and
// what the plug-in loads) is pointed at the functions below for the few calls that a seam
// changes. With no seam set, each passes its call on unchanged. System modules are left
// alone: their conversions and paths are the system's own.
#include "platform/platform_testing.h"

// After <windows.h>, which platform_testing.h brings.
#include <tlhelp32.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// ----- the seams' state ----------------------------------------------------------------------

std::mutex g_state_mutex;
std::wstring g_executable_path;    // empty: the real one
std::atomic<UINT> g_code_page{0};  // 0: the system's
std::atomic<LONG> g_failing_thread_starts{0};
std::atomic<LONG> g_failing_random_draws{0};
std::atomic<LONG> g_live_threads{0};
std::atomic<LONG> g_write_through_moves{0};

// ----- kernel32's functions, and the ones that stand in for them ------------------------------

template <typename Function>
Function Kernel32(const char* name) {
  return edr_platform::ProcAs<Function>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name));
}

using GetModuleFileNameWFn = DWORD(WINAPI*)(HMODULE, LPWSTR, DWORD);
using MultiByteToWideCharFn = int(WINAPI*)(UINT, DWORD, LPCSTR, int, LPWSTR, int);
using WideCharToMultiByteFn = int(WINAPI*)(UINT, DWORD, LPCWSTR, int, LPSTR, int, LPCSTR, LPBOOL);
using GetACPFn = UINT(WINAPI*)();
using LoadLibraryWFn = HMODULE(WINAPI*)(LPCWSTR);
using LoadLibraryExWFn = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
using MoveFileExWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
using BeginThreadFn = uintptr_t (*)(void*, unsigned, _beginthreadex_proc_type, void*, unsigned,
                                    unsigned*);

const GetModuleFileNameWFn g_real_module_file_name =
    Kernel32<GetModuleFileNameWFn>("GetModuleFileNameW");
const MultiByteToWideCharFn g_real_to_wide = Kernel32<MultiByteToWideCharFn>("MultiByteToWideChar");
const WideCharToMultiByteFn g_real_to_narrow =
    Kernel32<WideCharToMultiByteFn>("WideCharToMultiByte");
const GetACPFn g_real_acp = Kernel32<GetACPFn>("GetACP");
const LoadLibraryWFn g_real_load = Kernel32<LoadLibraryWFn>("LoadLibraryW");
const LoadLibraryExWFn g_real_load_ex = Kernel32<LoadLibraryExWFn>("LoadLibraryExW");
using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
const RtlGenRandomFn g_real_gen_random = edr_platform::ProcAs<RtlGenRandomFn>(
    GetProcAddress(LoadLibraryW(L"advapi32.dll"), "SystemFunction036"));
const MoveFileExWFn g_real_move = Kernel32<MoveFileExWFn>("MoveFileExW");
const BeginThreadFn g_real_begin_thread = edr_platform::ProcAs<BeginThreadFn>(
    GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), "_beginthreadex"));

// ----- debugger output -----------------------------------------------------------------------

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
    // Already in the system's ANSI code page: what Wine passes on from OutputDebugStringW.
    const char* ansi = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const int size = g_real_to_wide(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (size > 0) {
      std::vector<WCHAR> wide(static_cast<size_t>(size));
      g_real_to_wide(CP_ACP, 0, ansi, -1, wide.data(), size);
      Deliver(wide.data());
    }
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

void PatchModule(HMODULE module, bool program = false);

using OutputDebugStringWFn = void(WINAPI*)(LPCWSTR);
const OutputDebugStringWFn g_real_debug_output =
    Kernel32<OutputDebugStringWFn>("OutputDebugStringW");

bool HasListener() {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  return g_listener != nullptr;
}

// The wide text itself, as Windows 10 hands it to a debugger (Wine would pass on only its
// ANSI form); a null text is nothing to send.
void WINAPI SeamOutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  if (HasListener()) {
    Deliver(text);
  } else {
    g_real_debug_output(text);
  }
}

DWORD WINAPI SeamGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module != nullptr) return g_real_module_file_name(module, buffer, size);
  std::wstring path;
  {
    std::lock_guard<std::mutex> lock(g_state_mutex);
    path = g_executable_path;
  }
  if (path.empty()) return g_real_module_file_name(module, buffer, size);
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

UINT ChosenPage(UINT code_page) {
  const UINT chosen = g_code_page.load();
  return chosen != 0 && (code_page == CP_ACP || code_page == CP_THREAD_ACP) ? chosen : code_page;
}

int WINAPI SeamMultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int length,
                                   LPWSTR target, int size) {
  return g_real_to_wide(ChosenPage(code_page), flags, source, length, target, size);
}

int WINAPI SeamWideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int length,
                                   LPSTR target, int size, LPCSTR default_char,
                                   LPBOOL used_default) {
  return g_real_to_narrow(ChosenPage(code_page), flags, source, length, target, size, default_char,
                          used_default);
}

UINT WINAPI SeamGetACP() {
  const UINT chosen = g_code_page.load();
  return chosen != 0 ? chosen : g_real_acp();
}

HMODULE WINAPI SeamLoadLibraryW(LPCWSTR path) {
  const HMODULE module = g_real_load(path);
  if (module != nullptr) PatchModule(module);
  return module;
}

HMODULE WINAPI SeamLoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
  const HMODULE module = g_real_load_ex(path, file, flags);
  if (module != nullptr && (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE |
                                     LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) == 0) {
    PatchModule(module);
  }
  return module;
}

// Takes one of the failures still to come; false when none is left.
bool TakeFailure(std::atomic<LONG>* failures) {
  for (LONG failing = failures->load(); failing > 0;) {
    if (failures->compare_exchange_weak(failing, failing - 1)) return true;
  }
  return false;
}

BOOLEAN WINAPI SeamRtlGenRandom(PVOID buffer, ULONG length) {
  if (TakeFailure(&g_failing_random_draws)) return FALSE;
  return g_real_gen_random(buffer, length);
}

// The system writes such a move through before it returns: what is counted is that it was
// asked for and done.
BOOL WINAPI SeamMoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  const BOOL moved = g_real_move(existing, target, flags);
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

uintptr_t SeamBeginThreadEx(void* security, unsigned stack_size, _beginthreadex_proc_type start,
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
      g_real_begin_thread(security, stack_size, &CountedThread, counted, init_flag, thread_id);
  if (thread == 0) {
    g_live_threads.fetch_sub(1);
    delete counted;
  }
  return thread;
}

struct Replacement {
  const char* library;
  const char* name;
  void (*function)();
  // Not in the program itself: its std::thread (winpthreads) starts threads through
  // _beginthreadex and ends them with _endthreadex, which never returns to the counter.
  bool loaded_modules_only;
};

template <typename Function>
void (*Erased(Function function))() {
  return reinterpret_cast<void (*)()>(function);
}

const Replacement kReplacements[] = {
    {"kernel32.dll", "GetModuleFileNameW", Erased(&SeamGetModuleFileNameW), false},
    {"kernel32.dll", "MultiByteToWideChar", Erased(&SeamMultiByteToWideChar), false},
    {"kernel32.dll", "WideCharToMultiByte", Erased(&SeamWideCharToMultiByte), false},
    {"kernel32.dll", "GetACP", Erased(&SeamGetACP), false},
    {"kernel32.dll", "OutputDebugStringW", Erased(&SeamOutputDebugStringW), false},
    {"kernel32.dll", "LoadLibraryW", Erased(&SeamLoadLibraryW), false},
    {"kernel32.dll", "LoadLibraryExW", Erased(&SeamLoadLibraryExW), false},
    {"kernel32.dll", "MoveFileExW", Erased(&SeamMoveFileExW), false},
    {"msvcrt.dll", "_beginthreadex", Erased(&SeamBeginThreadEx), true},
    {"advapi32.dll", "SystemFunction036", Erased(&SeamRtlGenRandom), false},
};

// True for a module of the system (below the Windows folder), whose calls stay its own.
bool IsSystemModule(HMODULE module) {
  WCHAR path[MAX_PATH];
  WCHAR windows[MAX_PATH];
  const DWORD length = g_real_module_file_name(module, path, MAX_PATH);
  const UINT windows_length = GetWindowsDirectoryW(windows, MAX_PATH);
  if (length == 0 || length >= MAX_PATH || windows_length == 0 || windows_length >= MAX_PATH) {
    return true;
  }
  return _wcsnicmp(path, windows, windows_length) == 0;
}

void PatchModule(HMODULE module, bool program) {
  if (IsSystemModule(module)) return;
  BYTE* const base = reinterpret_cast<BYTE*>(module);
  const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const IMAGE_NT_HEADERS* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (auto* descriptor =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       descriptor->Name != 0; ++descriptor) {
    const char* library = reinterpret_cast<const char*>(base + descriptor->Name);
    if (descriptor->OriginalFirstThunk == 0) continue;  // no names to go by
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + descriptor->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      for (const Replacement& replacement : kReplacements) {
        if (program && replacement.loaded_modules_only) continue;
        if (_stricmp(library, replacement.library) != 0 ||
            std::strcmp(reinterpret_cast<const char*>(by_name->Name), replacement.name) != 0) {
          continue;
        }
        DWORD protection = 0;
        if (VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE,
                           &protection)) {
          slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement.function);
          VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), protection, &protection);
        }
      }
    }
  }
}

// The program itself from its start; what it loads, as it loads it.
const bool g_program_patched = [] {
  PatchModule(GetModuleHandleW(nullptr), /*program=*/true);
  return true;
}();

}  // namespace

extern "C" void SetDebugOutputListener(DebugOutputListener listener, void* context) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (listener != nullptr && g_handler == nullptr) {
    g_handler = AddVectoredExceptionHandler(1, &CatchDebugOutput);
  }
  g_listener = listener;
  g_listener_context = context;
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
