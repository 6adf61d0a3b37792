// A test's own look at a library file: whether it is loaded, and a reference of the test's
// own that keeps it loaded. The one place of the tests that knows how each system does it.
#ifndef EDR_TESTS_SUPPORT_MODULE_PROBE_H_
#define EDR_TESTS_SUPPORT_MODULE_PROBE_H_

#include <string>

namespace edr_test {

// Loads the library at `path` (UTF-8) for the caller; null when it cannot be loaded.
void* HoldLibrary(const std::string& path);
void ReleaseLibrary(void* library);
// The address of an export of a held library; null when it has none of that name.
void* LibrarySymbol(void* library, const char* name);
// True while some reference keeps the library at `path` loaded in this process.
bool IsLibraryLoaded(const std::string& path);

// On Windows the project's libraries keep themselves loaded from their first load to the end
// of the process (see edr_platform::PinOwnModule): a FreeLibrary only counts. Elsewhere the
// last reference unloads a library.
#ifdef _WIN32
constexpr bool kLibrariesStayLoaded = true;
#else
constexpr bool kLibrariesStayLoaded = false;
#endif

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_MODULE_PROBE_H_
