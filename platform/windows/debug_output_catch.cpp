#include "platform/windows/debug_output_catch.h"

#include <mutex>
#include <vector>

namespace {

// OutputDebugStringW raises one of these for the debugger (the wide one on Windows 10 and
// later, the ANSI one before and under Wine), and takes a continued exception as "a
// debugger has taken the text".
constexpr DWORD kDebugPrintAnsi = 0x40010006;  // DBG_PRINTEXCEPTION_C
constexpr DWORD kDebugPrintWide = 0x4001000A;  // DBG_PRINTEXCEPTION_WIDE_C

std::mutex g_listener_mutex;
DebugOutputListener g_listener = nullptr;
void* g_listener_context = nullptr;
PVOID g_handler = nullptr;

bool HasListener() {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  return g_listener != nullptr;
}

LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != kDebugPrintWide && record->ExceptionCode != kDebugPrintAnsi) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  if (!HasListener()) return EXCEPTION_CONTINUE_SEARCH;
  if (record->NumberParameters < 2 || record->ExceptionInformation[1] == 0) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == kDebugPrintWide) {
    edr_platform::DeliverDebugOutput(
        reinterpret_cast<const WCHAR*>(record->ExceptionInformation[1]));
  } else {
    // Already in the system's ANSI code page: what Wine passes on from OutputDebugStringW.
    const char* ansi = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const int size = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (size > 0) {
      std::vector<WCHAR> wide(static_cast<size_t>(size));
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), size);
      edr_platform::DeliverDebugOutput(wide.data());
    }
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

namespace edr_platform {

bool DeliverDebugOutput(const WCHAR* text) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (g_listener == nullptr) return false;
  g_listener(g_listener_context, text);
  return true;
}

}  // namespace edr_platform

extern "C" void SetDebugOutputListener(DebugOutputListener listener, void* context) {
  std::lock_guard<std::mutex> lock(g_listener_mutex);
  if (listener != nullptr && g_handler == nullptr) {
    g_handler = AddVectoredExceptionHandler(1, &CatchDebugOutput);
  }
  g_listener = listener;
  g_listener_context = context;
}
