// A test's look at a library file, through the system's loader rather than the platform
// layer that the product uses.
#include "tests/support/module_probe.h"

#include <dlfcn.h>

namespace edr_test {

void* HoldLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW); }

void ReleaseLibrary(void* library) { dlclose(library); }

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

bool IsLibraryLoaded(const std::string& path) {
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

}  // namespace edr_test
