// What differs between the platforms for the tests, in one header: its facts come from
// test_platform_facts.h of posix/ or windows/ (the build puts the one of its platform on the
// include path), and its functions are defined in the .cpp files of that folder. No test
// asks which platform it is on.
#ifndef EDR_TESTS_SUPPORT_TEST_PLATFORM_H_
#define EDR_TESTS_SUPPORT_TEST_PLATFORM_H_

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "fifo_watchdog.h"
#include "platform/win_api.h"
#include "test_platform_facts.h"

namespace edr_test {

// The UTF-8 path of a test as the system's path.
std::filesystem::path NativePath(const std::string& utf8);
// The UTF-8 path of a test in the wide form that the platform layer takes.
std::basic_string<WCHAR> WidePath(const std::string& utf8);

// A new empty folder under the system's temporary folder, by its real path (no link in it);
// throws when none can be made.
std::string MakeTempFolder();
// Removes the folder with everything in it, as soon as the system lets it.
void RemoveTempFolder(const std::string& path);

// How many handles of this process hold the database at `path` (or its journal, WAL or
// shared-memory file) open.
int OpenDescriptorsOf(const std::string& path);

// Makes a fifo at `path` with the permission bits `mode`. Only where
// kFifosAndLinksInFolders holds; elsewhere it throws.
void MakeFifo(const std::string& path, unsigned mode);

// The cases of a table that this system can make: those whose needs_fifo_or_link is set only
// where tests may put fifos and links in folders.
template <typename Case, size_t N>
std::vector<Case> CasesThatCanBeMade(const Case (&cases)[N]) {
  std::vector<Case> kept;
  for (const Case& c : cases) {
    if (kFifosAndLinksInFolders || !c.needs_fifo_or_link) kept.push_back(c);
  }
  return kept;
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_TEST_PLATFORM_H_
