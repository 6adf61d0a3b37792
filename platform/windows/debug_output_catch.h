// The debug-output listener of platform_host.h on Windows: a vectored exception handler takes
// the texts that OutputDebugStringW raises for a debugger, while a listener is attached.
#ifndef EDR_PLATFORM_WINDOWS_DEBUG_OUTPUT_CATCH_H_
#define EDR_PLATFORM_WINDOWS_DEBUG_OUTPUT_CATCH_H_

#include "platform/platform_host.h"

namespace edr_platform {

// Hands `text` to the listener; false when none is attached.
bool DeliverDebugOutput(const WCHAR* text);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_WINDOWS_DEBUG_OUTPUT_CATCH_H_
