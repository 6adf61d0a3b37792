// A test's own look at a library file: whether it is loaded, and a reference of the test's
// own that keeps it loaded. posix/module_probe.cpp and windows/module_probe.cpp know how each
// system does it.
#ifndef EDR_TESTS_SUPPORT_MODULE_PROBE_H_
#define EDR_TESTS_SUPPORT_MODULE_PROBE_H_

#include <string>

#include "tests/support/test_platform.h"

namespace edr_test {

// Loads the library at `path` (UTF-8) for the caller; null when it cannot be loaded.
void* HoldLibrary(const std::string& path);
void ReleaseLibrary(void* library);
// The address of an export of a held library; null when it has none of that name.
void* LibrarySymbol(void* library, const char* name);
// True while some reference keeps the library at `path` loaded in this process.
bool IsLibraryLoaded(const std::string& path);

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_MODULE_PROBE_H_
