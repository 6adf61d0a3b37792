// The Windows services that the plug-in calls.
//
// On Windows this header is <windows.h> and <shlwapi.h>; elsewhere it declares the same
// names, with the Windows behaviour the plug-in relies on, implemented by the platform
// library (libedrplatform), which stands where kernel32 stands on Windows. This is the only
// header of the project that knows which platform it is on.
#ifndef EDR_PLATFORM_WIN_API_H_
#define EDR_PLATFORM_WIN_API_H_

#include <cstddef>
#include <cstdint>

#ifdef _WIN32

// std::min and std::max stay usable.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// <windows.h> first: <shlwapi.h> and <ntsecapi.h> build on its types.
// clang-format off
#include <windows.h>
#include <ntsecapi.h>
#include <process.h>
#include <shlwapi.h>
// clang-format on

#define EDR_EXPORT extern "C" __declspec(dllexport)
#define EDR_PLATFORM_API
#define WIDE(text) L##text
#define EDR_PATH_SEPARATOR L'\\'
// Windows has no such flag: a new file takes the ACL of its folder (see below).
#define EDR_FILE_FLAG_OWNER_ONLY 0u

// On Windows the loader calls DllMain itself.
#define EDR_DECLARE_DLL_ENTRY(entry)

#else  // POSIX

#define EDR_EXPORT extern "C" __attribute__((visibility("default")))
#define EDR_PLATFORM_API __attribute__((visibility("default")))
#define WINAPI
#define CALLBACK
#define WIDE(text) u##text
// Native paths: '/' here, '\' on Windows.
#define EDR_PATH_SEPARATOR u'/'

typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t UINT;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef void* HANDLE;
typedef HANDLE HINSTANCE;
typedef HINSTANCE HMODULE;
typedef void* FARPROC;
typedef uintptr_t ULONG_PTR;

#define TRUE 1
#define FALSE 0
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define MAX_PATH 260

// Error codes, as GetLastError reports them.
#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NOT_SAME_DEVICE 17u
#define ERROR_NO_MORE_FILES 18u
#define ERROR_GEN_FAILURE 31u
#define ERROR_SHARING_VIOLATION 32u
#define ERROR_LOCK_VIOLATION 33u
#define ERROR_HANDLE_DISK_FULL 39u
#define ERROR_FILE_EXISTS 80u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_DISK_FULL 112u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_INVALID_NAME 123u
#define ERROR_MOD_NOT_FOUND 126u
#define ERROR_PROC_NOT_FOUND 127u
#define ERROR_NEGATIVE_SEEK 131u
#define ERROR_NOT_LOCKED 158u
#define ERROR_ALREADY_EXISTS 183u
#define ERROR_BAD_EXE_FORMAT 193u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_NO_DATA 232u
#define ERROR_PIPE_NOT_CONNECTED 233u
#define ERROR_NOT_OWNER 288u
#define ERROR_NO_UNICODE_TRANSLATION 1113u
#define ERROR_CANT_ACCESS_FILE 1920u
#define ERROR_CANT_RESOLVE_FILENAME 1921u

// Events and waits.
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Files.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
// Access to delete or move the file: refused while a handle without FILE_SHARE_DELETE is open,
// and, while held, keeps such handles from being opened.
#define DELETE 0x00010000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u
// The layer's own flag, not Windows': a file that CreateFileW creates may be opened by its
// owner only (mode 0600, where new files are otherwise readable by all), for a file that
// others could stand in the way with merely by holding it open, such as a lock file. An
// existing file keeps its mode. On Windows the flag is 0: a new file takes its folder's ACL.
#define EDR_FILE_FLAG_OWNER_ONLY 0x00010000u
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_WRITE_THROUGH 0x00000008u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_TYPE_UNKNOWN 0x0000u
#define FILE_TYPE_DISK 0x0001u
#define FILE_TYPE_CHAR 0x0002u
#define FILE_TYPE_PIPE 0x0003u
#define LOCKFILE_FAIL_IMMEDIATELY 0x00000001u
#define LOCKFILE_EXCLUSIVE_LOCK 0x00000002u
// Here only the region of a lock: no call of the layer does overlapped I/O. (Windows puts
// Offset and OffsetHigh in a union with a pointer, which nothing here uses.)
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;
struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
// One entry of a folder search. Here only the attributes (as GetFileAttributesW gives them)
// and the name are filled in; the rest is zero.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
// Here the times and attributes are not filled: only the file's identity (its volume and
// index, which name one file while it exists) and its number of links.
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD dwVolumeSerialNumber;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD nNumberOfLinks;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;

// Modules.
#define DLL_PROCESS_DETACH 0u
#define DLL_PROCESS_ATTACH 1u
#define DLL_THREAD_ATTACH 2u
#define DLL_THREAD_DETACH 3u
#define LOAD_LIBRARY_SEARCH_APPLICATION_DIR 0x00000200u
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// Text.
#define CP_ACP 0u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u
#define MB_ERR_INVALID_CHARS 0x00000008u

extern "C" {

// Events. Events are manual- or auto-reset; a named event is one object for every process
// that creates it under that name while a handle to it is open (a second creator gets it
// with ERROR_ALREADY_EXISTS).
EDR_PLATFORM_API HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset,
                                            BOOL initial_state, LPCWSTR name);
EDR_PLATFORM_API BOOL WINAPI SetEvent(HANDLE event);
EDR_PLATFORM_API BOOL WINAPI ResetEvent(HANDLE event);
// Waits for an event, a thread or a mutex; timeout in milliseconds or INFINITE. A mutex is
// had with WAIT_OBJECT_0, or with WAIT_ABANDONED when its owner ended without releasing it.
EDR_PLATFORM_API DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event, file, thread or mutex handle. A thread runs on after its handle is closed.
EDR_PLATFORM_API BOOL WINAPI CloseHandle(HANDLE handle);

// Mutexes. A mutex is owned by one thread at a time and is recursive for it: each wait that
// it wins needs its ReleaseMutex, and only the owner may release (ERROR_NOT_OWNER). A named
// mutex is one object for every handle of every process that creates it under that name
// (ERROR_ALREADY_EXISTS for a second creator, whose initial_owner is then ignored); a name
// that a named event holds is refused with ERROR_INVALID_HANDLE, and a name may not contain
// '\' (no namespaces: ERROR_PATH_NOT_FOUND). The next waiter gets WAIT_ABANDONED when the
// owner's thread or process ends, or its process closes its last handle, while it owns one.
EDR_PLATFORM_API HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner,
                                            LPCWSTR name);
EDR_PLATFORM_API BOOL WINAPI ReleaseMutex(HANDLE mutex);

// Threads, in the run-time library's form. Returns the thread handle, 0 on failure.
typedef unsigned(WINAPI* _beginthreadex_proc_type)(void* argument);
EDR_PLATFORM_API uintptr_t _beginthreadex(void* security, unsigned stack_size,
                                          _beginthreadex_proc_type start, void* argument,
                                          unsigned init_flag, unsigned* thread_id);

// Suspends the calling thread for at least `milliseconds`.
EDR_PLATFORM_API void WINAPI Sleep(DWORD milliseconds);

// Files. A handle's share mode holds as on Windows, against the other handles of this
// process: an open that another handle's share mode (or its own, against the others) does
// not allow fails with ERROR_SHARING_VIOLATION, before anything is truncated; DeleteFileW
// and a move of a file held open without FILE_SHARE_DELETE fail with
// ERROR_SHARING_VIOLATION, and replacing such a file with ERROR_ACCESS_DENIED.
// As Windows' CreateFileW, the open never waits: a fifo or a device is opened without waiting
// for its other end (a fifo that no one reads cannot be opened to write:
// ERROR_PIPE_NOT_CONNECTED), and what is not a disk file is then read and written without
// waiting either (ERROR_NO_DATA when nothing is there yet). With FILE_FLAG_OPEN_REPARSE_POINT
// a link at the end of the path is not followed: Windows opens the link itself, which cannot
// be done here, so the open fails with ERROR_CANT_ACCESS_FILE. A loop of links gives
// ERROR_CANT_RESOLVE_FILENAME.
EDR_PLATFORM_API HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share_mode,
                                           LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                                           DWORD flags, HANDLE template_file);
EDR_PLATFORM_API BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                                       LPOVERLAPPED overlapped);
EDR_PLATFORM_API BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                                      LPOVERLAPPED overlapped);
// Writes what the file holds through to the disk.
EDR_PLATFORM_API BOOL WINAPI FlushFileBuffers(HANDLE file);
// What an open file handle is: FILE_TYPE_DISK for a regular file, FILE_TYPE_CHAR for a
// character device, FILE_TYPE_PIPE for a fifo or a socket; FILE_TYPE_UNKNOWN for anything
// else (with ERROR_SUCCESS) and for a handle that is no file (with ERROR_INVALID_HANDLE).
EDR_PLATFORM_API DWORD WINAPI GetFileType(HANDLE file);
// The identity of an open file (dwVolumeSerialNumber, nFileIndexHigh and nFileIndexLow: the
// device and inode), its size and its number of links (0 once it has been removed).
EDR_PLATFORM_API BOOL WINAPI GetFileInformationByHandle(HANDLE file,
                                                        LPBY_HANDLE_FILE_INFORMATION information);
// The layer's own, not Windows': TRUE when the open file belongs to this process's user and
// no other user may write it (no write permission for its group or others), as a file made
// with EDR_FILE_FLAG_OWNER_ONLY is; FALSE otherwise, and for a handle that is no file.
EDR_PLATFORM_API BOOL WINAPI EdrIsPrivateFile(HANDLE file);
// Byte-range locks, as Windows keeps them: held by the handle (two handles of one process
// exclude each other as two processes do), from overlapped->Offset and OffsetHigh for the
// given length, past the end of the file too, until unlocked or the handle closed or the
// process gone. An exclusive lock (LOCKFILE_EXCLUSIVE_LOCK) overlaps no other lock, of any
// handle; shared locks overlap each other, and the same handle's exclusive lock. Without
// LOCKFILE_FAIL_IMMEDIATELY the call waits until the region is free; with it, or when the
// handle's own locks stand in the way (where Windows would wait for ever), it fails with
// ERROR_LOCK_VIOLATION. Unlocking takes exactly the region of one lock (ERROR_NOT_LOCKED
// otherwise), an exclusive one first. The locks keep out other lockers only: reads and writes
// go on (Windows refuses them in another handle's region). A shared lock needs a handle that
// may read, an exclusive one a handle that may write (ERROR_ACCESS_DENIED); a region of no
// bytes is refused (ERROR_INVALID_PARAMETER). Calls through one handle run one at a time.
EDR_PLATFORM_API BOOL WINAPI LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD length_low,
                                        DWORD length_high, LPOVERLAPPED overlapped);
EDR_PLATFORM_API BOOL WINAPI UnlockFileEx(HANDLE file, DWORD reserved, DWORD length_low,
                                          DWORD length_high, LPOVERLAPPED overlapped);
EDR_PLATFORM_API DWORD WINAPI SetFilePointer(HANDLE file, LONG distance, LONG* distance_high,
                                             DWORD method);
EDR_PLATFORM_API BOOL WINAPI DeleteFileW(LPCWSTR path);
// Renames in one step; with MOVEFILE_REPLACE_EXISTING an existing target is replaced, and
// a reader sees either the old or the new file, never a mix. With MOVEFILE_WRITE_THROUGH it
// returns only once the move is on the disk: the folders of both names are synced (a sync
// that fails makes the call fail, the rename done).
EDR_PLATFORM_API BOOL WINAPI MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
// The attributes of what the path names: FILE_ATTRIBUTE_DIRECTORY for a folder,
// FILE_ATTRIBUTE_NORMAL for anything else; INVALID_FILE_ATTRIBUTES (with the reason in
// GetLastError) when there is nothing. A link at the end is not followed (here it counts as
// a file).
EDR_PLATFORM_API DWORD WINAPI GetFileAttributesW(LPCWSTR path);
// The names in one folder that match the last part of `pattern`, where '*' stands for any
// run of characters and '?' for any one, ASCII letters without regard to case (as Windows
// matches): the first in *found and a handle for FindNextFileW, closed by FindClose. The names
// are those the folder held at the first call, in no particular order, "." and ".." among
// them; a name too long for cFileName is passed over. No match: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is not there). After the last
// name FindNextFileW fails with ERROR_NO_MORE_FILES.
EDR_PLATFORM_API HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found);
EDR_PLATFORM_API BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW found);
EDR_PLATFORM_API BOOL WINAPI FindClose(HANDLE find);

// Modules. Loading a file that is already loaded gives the same handle and raises its
// reference count; each LoadLibraryW needs its FreeLibrary.
EDR_PLATFORM_API HMODULE WINAPI LoadLibraryW(LPCWSTR path);
// As LoadLibraryW, but a name that is not rooted is searched only in the folders that the
// flags name, and nowhere else (no current folder, no variable of the environment), in
// Windows' order: LOAD_LIBRARY_SEARCH_APPLICATION_DIR, the executable's folder (as
// GetModuleFileNameW(nullptr) reports it), then LOAD_LIBRARY_SEARCH_SYSTEM32, the folder of
// the system's C library, where System32 stands on Windows. A name with separators is taken
// relative to each folder. The first folder that holds the file decides: what does not load
// from there fails with its error; nowhere gives ERROR_MOD_NOT_FOUND. A rooted path loads as
// LoadLibraryW loads it, and flags 0 are LoadLibraryW. `file` is reserved and must be null;
// it and other flags give ERROR_INVALID_PARAMETER. Unlike Windows, a library of that name
// already loaded from another folder is not handed out instead.
EDR_PLATFORM_API HMODULE WINAPI LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags);
EDR_PLATFORM_API FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
EDR_PLATFORM_API BOOL WINAPI FreeLibrary(HMODULE module);
// A null module gives the path of the executable. As on Windows: on success the length
// without the terminator; a buffer too small gets size - 1 characters and a terminator, and
// the result is size with ERROR_INSUFFICIENT_BUFFER; 0 on failure.
EDR_PLATFORM_API DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
// With GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, `name` is an address inside the module.
EDR_PLATFORM_API BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module);

EDR_PLATFORM_API DWORD WINAPI GetLastError(void);
EDR_PLATFORM_API void WINAPI SetLastError(DWORD error);

// Text conversion, as Windows does it. A source length of -1 means zero-terminated (the
// terminator is converted and counted); an output size of 0 asks for the size needed. With
// flags 0 invalid input is replaced (U+FFFD, or the code page's default character towards a
// legacy code page), not rejected.
EDR_PLATFORM_API int WINAPI MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source,
                                                int source_length, LPWSTR target, int target_size);
EDR_PLATFORM_API int WINAPI WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source,
                                                int source_length, LPSTR target, int target_size,
                                                LPCSTR default_char, LPBOOL used_default_char);
// The ANSI code page of the process (65001 unless a test chose another).
EDR_PLATFORM_API UINT WINAPI GetACP(void);

// Debugger output: reaches the listener attached through platform_host.h, if any.
EDR_PLATFORM_API void WINAPI OutputDebugStringW(LPCWSTR text);

EDR_PLATFORM_API LONG WINAPI InterlockedIncrement(LONG volatile* value);
EDR_PLATFORM_API LONG WINAPI InterlockedDecrement(LONG volatile* value);

// Fills the buffer with the system's cryptographic randomness; FALSE when the system has
// none to give (the buffer's content is then undefined). advapi32's SystemFunction036 on
// Windows, from XP on.
EDR_PLATFORM_API BOOLEAN WINAPI RtlGenRandom(PVOID buffer, ULONG length);

// Shell path helpers. PathRemoveFileSpecW cuts the last path component and its separator
// in place (the root stays); TRUE when something was removed.
EDR_PLATFORM_API BOOL WINAPI PathRemoveFileSpecW(LPWSTR path);
EDR_PLATFORM_API BOOL WINAPI PathFileExistsW(LPCWSTR path);

}  // extern "C"

// POSIX has no DllMain: the library's load and unload call the entry routine with the
// module's own handle, as the Windows loader would.
#define EDR_DECLARE_DLL_ENTRY(entry)                                                           \
  namespace {                                                                                  \
  HMODULE EdrOwnModuleHandle() {                                                               \
    HMODULE module = nullptr;                                                                  \
    GetModuleHandleExW(                                                                        \
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, \
        reinterpret_cast<LPCWSTR>(&EdrOwnModuleHandle), &module);                              \
    return module;                                                                             \
  }                                                                                            \
  __attribute__((constructor)) void EdrProcessAttach() {                                       \
    entry(EdrOwnModuleHandle(), DLL_PROCESS_ATTACH, nullptr);                                  \
  }                                                                                            \
  __attribute__((destructor)) void EdrProcessDetach() {                                        \
    entry(EdrOwnModuleHandle(), DLL_PROCESS_DETACH, nullptr);                                  \
  }                                                                                            \
  }

#endif  // _WIN32

// The entry routine of a library that has nothing else to do at load: it keeps itself loaded
// (PinOwnModule).
#define EDR_PINNED_DLL_ENTRY()                                             \
  BOOL WINAPI DllMain(HMODULE module, DWORD reason, LPVOID /*reserved*/) { \
    if (reason == DLL_PROCESS_ATTACH) edr_platform::PinOwnModule(module);  \
    return TRUE;                                                           \
  }                                                                        \
  EDR_DECLARE_DLL_ENTRY(DllMain)

// Path rules, in one place.
namespace edr_path {
// True for a path that names its place by itself: a drive letter and colon on Windows, a
// leading '/' here. Anything else is a bare name that the loader may search for.
inline bool IsRootedPath(const WCHAR* path) {
#ifdef _WIN32
  return path != nullptr && path[0] != 0 && path[1] == L':';
#else
  return path != nullptr && path[0] == u'/';
#endif
}
}  // namespace edr_path

namespace edr_platform {
// Each of the project's libraries keeps itself loaded from its first load to the end of the
// process on Windows, for a host that loads and unloads it as often as it likes: the mingw
// C and C++ run-times linked into it take a TLS slot and thread objects at every load that no
// unload gives back (after about 1,080 loads TlsAlloc fails and the run-time aborts the
// host), and a thread of the library may still be returning through its code when the host
// unloads it. Pinned, a later load and FreeLibrary only count, and DLL_PROCESS_DETACH comes
// at process exit. Elsewhere an unload frees everything: nothing to do.
inline void PinOwnModule(HMODULE module) {
#ifdef _WIN32
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(module), &pinned);
#else
  (void)module;
#endif
}

// True when the open file is this process's user's own and no other user may write it. On
// Windows a file takes the ACL of its folder, which is the store's own: whoever may write the
// file may write the store beside it, so every file counts as private.
inline bool IsPrivateFile(HANDLE file) {
#ifdef _WIN32
  (void)file;
  return true;
#else
  return EdrIsPrivateFile(file) != FALSE;
#endif
}

// An export looked up with GetProcAddress as the function it is. FARPROC is a function
// pointer on Windows (an object pointer here); going through void (*)() tells the compiler
// that the type is meant to change (-Wcast-function-type).
template <typename Function>
Function ProcAs(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}
}  // namespace edr_platform

#endif  // EDR_PLATFORM_WIN_API_H_
