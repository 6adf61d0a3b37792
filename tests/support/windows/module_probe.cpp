// A test's look at a library file, through kernel32.
#include "tests/support/module_probe.h"

#include "platform/win_api.h"
#include "text/text_convert.h"

namespace edr_test {

// Each successful load adds a reference, to be given back by one ReleaseLibrary; a failed load
// returns null.
void* HoldLibrary(const std::string& path) {
  return LoadLibraryW(BytesToWide(path, CP_UTF8).c_str());
}

void ReleaseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void* LibrarySymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// GetModuleHandleW adds no reference, so asking neither loads the library nor keeps it loaded.
bool IsLibraryLoaded(const std::string& path) {
  return GetModuleHandleW(BytesToWide(path, CP_UTF8).c_str()) != nullptr;
}

}  // namespace edr_test
