// The services table on Windows, where the layer is kernel32 itself. Every module of the
// project links a copy. A shipped module's table is the system's own functions, bound here:
// nothing it finds at run time changes what it loads, where it writes or what it draws.
//
// A test build (EDR_PLATFORM_TEST_SEAMS: the test builds of the project's DLLs, and test
// programs) takes the table that the test program exports instead (testing_seams.cpp), so
// that the stand-ins a test sets reach the modules it loads; without one it keeps the
// system's functions.
#include "platform/platform_services.h"

namespace {

DWORD WINAPI SystemExecutablePath(LPWSTR buffer, DWORD size) {
  return GetModuleFileNameW(nullptr, buffer, size);
}

UINT WINAPI SameCodePage(UINT code_page) { return code_page; }

const EdrPlatformServices* FindTable() {
  // Here, not at namespace scope: a module's static constructors may log before this file's
  // have run.
  static const EdrPlatformServices kSystemServices = {
      &SystemExecutablePath, &OutputDebugStringW, &SameCodePage,
      &_beginthreadex,       &MoveFileExW,        &RtlGenRandom,
  };
#if defined(EDR_PLATFORM_TEST_SEAMS)
  using ProgramTable = const EdrPlatformServices*(__cdecl*)();
  const ProgramTable program = edr_platform::ProcAs<ProgramTable>(
      GetProcAddress(GetModuleHandleW(nullptr), "EdrPlatformServicesForTesting"));
  const EdrPlatformServices* const table = program != nullptr ? program() : nullptr;
  if (table != nullptr) return table;
#endif
  return &kSystemServices;
}

}  // namespace

extern "C" const EdrPlatformServices* EdrPlatformServicesTable(void) {
  static const EdrPlatformServices* const table = FindTable();
  return table;
}
