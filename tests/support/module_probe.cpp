/*
 * Asks the system's loader about a library file, with one set of functions for Windows and one for
 * dlopen systems; each successful HoldLibrary takes a reference that ReleaseLibrary gives back.
 */
#include "tests/support/module_probe.h"

#ifdef _WIN32
#include "common/text_convert.h"
#include "platform/win_api.h"
#else
#include <dlfcn.h>
#endif

namespace edr_test {

#ifdef _WIN32

void* HoldLibrary(const std::string& path) {
  return LoadLibraryW(BytesToWide(path, CP_UTF8).c_str());
}

void ReleaseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

bool IsLibraryLoaded(const std::string& path) {
  // GetModuleHandleW adds no reference, so there is nothing to release here.
  return GetModuleHandleW(BytesToWide(path, CP_UTF8).c_str()) != nullptr;
}

#else

void* HoldLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW); }

void ReleaseLibrary(void* library) { dlclose(library); }

void* LibrarySymbol(void* library, const char* name) { return dlsym(library, name); }

bool IsLibraryLoaded(const std::string& path) {
  void* const library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing, but a hit still adds a reference; kept, it would hold the library
  // loaded after its last real user.
  if (library != nullptr) dlclose(library);
  return library != nullptr;
}

#endif

}  // namespace edr_test
