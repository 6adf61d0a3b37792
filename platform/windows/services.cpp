// The services table on Windows, where the layer is kernel32 itself. Every module of the
// project links this lookup, and each would otherwise have a table of its own: it takes the
// program's table instead when the program exports one (a test program or a host that links
// the seams of platform_testing.h does), so that the stand-ins a test sets reach the plug-in
// and the libraries it loads. A program without one, as the agent's, leaves every module on
// the system's functions.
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
  using ProgramTable = const EdrPlatformServices*(__cdecl*)();
  const ProgramTable program = edr_platform::ProcAs<ProgramTable>(
      GetProcAddress(GetModuleHandleW(nullptr), "EdrPlatformServicesForTesting"));
  const EdrPlatformServices* const table = program != nullptr ? program() : nullptr;
  return table != nullptr ? table : &kSystemServices;
}

}  // namespace

extern "C" const EdrPlatformServices* EdrPlatformServicesTable(void) {
  static const EdrPlatformServices* const table = FindTable();
  return table;
}
