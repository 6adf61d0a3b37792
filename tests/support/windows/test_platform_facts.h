// The tests' facts of Windows (see tests/support/test_platform.h).
#ifndef EDR_TESTS_SUPPORT_WINDOWS_TEST_PLATFORM_FACTS_H_
#define EDR_TESTS_SUPPORT_WINDOWS_TEST_PLATFORM_FACTS_H_

#include "platform/win_api.h"

// The member calls of the interfaces: the Microsoft compiler's on 32-bit Windows.
#ifdef __i386__
#define EDR_MEMBER_CALL __attribute__((thiscall))
#else
#define EDR_MEMBER_CALL
#endif

namespace edr_test {

// Native paths, as the plug-in sees them.
constexpr char kPathSeparator = '\\';
// The plug-in's file in the agent folder's plugins/.
constexpr char kPluginFileName[] = "EDRWhitelist.dll";
// The project's libraries keep themselves loaded from their first load to the end of the
// process (see edr_platform::PinOwnModule): a FreeLibrary only counts.
constexpr bool kLibrariesStayLoaded = true;
// Windows searches a bare name in the real program's folder first.
constexpr bool kBareNamesAreFoundBesideTheProgram = true;

// Whether a test may put a fifo or a link in a folder: Windows has no fifos in folders, and a link
// needs a privilege there.
constexpr bool kFifosAndLinksInFolders = false;

// Whether an open fails while a file is being replaced by a move: Windows refuses an open of a file
// while it is being replaced.
constexpr bool kReplacingRefusesOpens = true;

// The code of an unlock that matches no lock: Windows' own (SQLite's Windows layer looks for
// it); Wine's kernel32 gives ERROR_LOCK_VIOLATION instead.
inline bool IsNotLockedError(DWORD error) {
  return error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION;
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_WINDOWS_TEST_PLATFORM_FACTS_H_
