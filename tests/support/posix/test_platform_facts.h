// The tests' facts of POSIX (see tests/support/test_platform.h).
#ifndef EDR_TESTS_SUPPORT_POSIX_TEST_PLATFORM_FACTS_H_
#define EDR_TESTS_SUPPORT_POSIX_TEST_PLATFORM_FACTS_H_

#include "platform/win_api.h"

// The member calls of the interfaces: the compiler's own convention.
#define EDR_MEMBER_CALL

namespace edr_test {

// Native paths, as the plug-in sees them.
constexpr char kPathSeparator = '/';
// The plug-in's file in the agent folder's plugins/.
constexpr char kPluginFileName[] = "libEDRWhitelist.so";
// The last reference unloads a library.
constexpr bool kLibrariesStayLoaded = false;
// A bare library name is not looked for beside the test program first.
constexpr bool kBareNamesAreFoundBesideTheProgram = false;

// Whether a test may put a fifo or a link in a folder: a fifo or a link is an ordinary file of a
// folder.
constexpr bool kFifosAndLinksInFolders = true;

// Whether an open fails while a file is being replaced by a move: a reader opens the old file or
// the new one while it is being replaced.
constexpr bool kReplacingRefusesOpens = false;

// The code of an unlock that matches no lock, as the layer gives it.
inline bool IsNotLockedError(DWORD error) { return error == ERROR_NOT_LOCKED; }

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_POSIX_TEST_PLATFORM_FACTS_H_
