// What a host program reaches in the platform layer: the debugger output of its process and
// the threads that the modules it loaded still run. The plug-in never calls these.
//
// On POSIX they are part of the platform library, where kernel32 stands on Windows. On
// Windows, where the layer is kernel32 itself, they are a small static library that the host
// program links (platform/windows/host_services.cpp); the shipped modules know nothing of it.
#ifndef EDR_PLATFORM_PLATFORM_HOST_H_
#define EDR_PLATFORM_PLATFORM_HOST_H_

#include "platform/win_api.h"

extern "C" {

// Receives every OutputDebugStringW text of this process, as an attached debugger would.
// Null detaches. The listener may be called from any thread; the context is passed back
// unchanged. On Windows the text is caught on its way to the debugger, so a real debugger
// attached to the process sees none of it while a listener is attached, and it arrives as
// the system passes it on (Wine passes on the ANSI form of a wide text).
typedef void (*DebugOutputListener)(void* context, const WCHAR* text);
EDR_PLATFORM_API void SetDebugOutputListener(DebugOutputListener listener, void* context);

// The number of threads that modules of this process started and that have not ended yet,
// so that a host can wait for work that a plug-in left running: on POSIX the threads started
// with _beginthreadex whose function has not returned; on Windows the threads of the process
// that did not exist when the host program started, other than the caller.
EDR_PLATFORM_API LONG GetLiveThreadCount(void);

}  // extern "C"

#endif  // EDR_PLATFORM_PLATFORM_HOST_H_
