// The services table on POSIX: the layer's own functions. In the test build of the layer they
// carry the seams of platform_testing.h themselves (posix/test_seams.h).
#include "platform/platform_services.h"

namespace {

DWORD ExecutablePathOfLayer(LPWSTR buffer, DWORD size) {
  return GetModuleFileNameW(nullptr, buffer, size);
}

// The layer resolves CP_ACP and CP_THREAD_ACP to its own ANSI code page.
UINT SameCodePage(UINT code_page) { return code_page; }

const EdrPlatformServices kLayerServices = {
    &ExecutablePathOfLayer, &OutputDebugStringW, &SameCodePage,
    &_beginthreadex,        &MoveFileExW,        &RtlGenRandom,
};

}  // namespace

extern "C" const EdrPlatformServices* EdrPlatformServicesTable(void) { return &kLayerServices; }
