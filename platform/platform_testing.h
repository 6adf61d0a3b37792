// Settings of the platform library that a host or a test reaches directly. The plug-in
// never calls these. Where they change a service (the executable's path, the debugger output,
// the ANSI code page, thread starts, write-through moves, randomness) they hold for what
// reaches it through the services table (platform_services.h), as the plug-in and the
// agent's libraries do, in every module of the process. On Windows, where the layer is
// kernel32 itself, they are a small static library (platform/windows) whose program exports
// the table that every module of the process then takes.
#ifndef EDR_PLATFORM_PLATFORM_TESTING_H_
#define EDR_PLATFORM_PLATFORM_TESTING_H_

#include "platform/win_api.h"

extern "C" {

// Receives every OutputDebugStringW text of this process, as an attached debugger would.
// Null detaches. The listener may be called from any thread; the context is passed back
// unchanged. On Windows a text sent by the system's name is caught on its way to the
// debugger, so a real debugger attached to the process sees none of it while a listener is
// attached.
typedef void (*DebugOutputListener)(void* context, const WCHAR* text);
EDR_PLATFORM_API void SetDebugOutputListener(DebugOutputListener listener, void* context);

// The number of threads started with _beginthreadex (on Windows: through the services table)
// that have not returned yet, so that a host or a test can wait for work that a plug-in left
// running.
EDR_PLATFORM_API LONG GetLiveThreadCount(void);

// The process's ANSI code page: 65001 (UTF-8, the default), 1252 or 936. Returns FALSE and
// keeps the old one for a code page that is not supported. On Windows the default is the
// system's, and the chosen page stands for CP_ACP and CP_THREAD_ACP where the services table
// gives the code page.
EDR_PLATFORM_API BOOL SetAnsiCodePageForTesting(UINT code_page);

// Makes GetModuleFileNameW(nullptr, ...) report this path instead of the real executable,
// so that a test can put the agent's folder where it likes. Null restores the real one. On
// Windows it holds for the executable path of the services table.
EDR_PLATFORM_API void SetExecutablePathForTesting(const WCHAR* path);

// The number of MoveFileExW calls with MOVEFILE_WRITE_THROUGH that have succeeded in this
// process: here each synced the folders of its two names to the disk before it returned; on
// Windows the system wrote each through (the seam counts what the program and its modules
// ask of kernel32).
EDR_PLATFORM_API LONG GetWriteThroughMovesForTesting(void);

// Makes the next `count` calls of _beginthreadex fail with ERROR_NOT_ENOUGH_MEMORY, as when
// the system has no thread to give.
EDR_PLATFORM_API void FailThreadStartsForTesting(LONG count);

// Makes the next `count` calls of RtlGenRandom fail, as when the system has no randomness to
// give.
EDR_PLATFORM_API void FailRandomForTesting(LONG count);

}  // extern "C"

#endif  // EDR_PLATFORM_PLATFORM_TESTING_H_
