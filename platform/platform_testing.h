// The test seams of the platform layer: what a test program changes of the services that the
// plug-in and the agent's libraries reach through the services table (platform_services.h):
// the executable's path, thread starts, the system's randomness, write-through moves and the
// ANSI code page, in every module of the process.
//
// Only test programs have them. On POSIX they are in the test build of the platform library,
// which a test program loads in place of the shipped one (a library of one name is loaded
// once, so the modules it loads use it too); the shipped library has neither these functions
// nor the state behind them. On Windows a test program links platform/windows/testing_seams.cpp
// and exports its services table, which only the test builds of the project's DLLs look up;
// the shipped DLLs bind the system's functions.
#ifndef EDR_PLATFORM_PLATFORM_TESTING_H_
#define EDR_PLATFORM_PLATFORM_TESTING_H_

#include "platform/platform_host.h"
#include "platform/win_api.h"

extern "C" {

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

#if !defined(_WIN32)
// A power cut, as the POSIX layer knows what it has made durable. From
// WatchForPowerCutForTesting on, the layer notes the files written through it and not flushed
// since (FlushFileBuffers), and the moves whose folders were not synced since (a move with
// MOVEFILE_WRITE_THROUGH syncs both of its folders). SimulatePowerCutForTesting then does what
// the disk would show after a cut at this moment: it cuts each such file to nothing and undoes
// each such move, the latest first (the replaced target comes back); it stops watching and
// returns how many files it cut and moves it undid.
EDR_PLATFORM_API void WatchForPowerCutForTesting(void);
EDR_PLATFORM_API LONG SimulatePowerCutForTesting(void);
#endif

}  // extern "C"

#endif  // EDR_PLATFORM_PLATFORM_TESTING_H_
