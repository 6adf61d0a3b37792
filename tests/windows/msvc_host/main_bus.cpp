/*
 * Receives the plug-in's bus calls and turns them into counters that the cases can read.
 * HostMainBusCall picks the arguments by bus code; a log line is formatted and searched for the
 * marker texts, and a notification is checked for its event and codes. The results stay in
 * file-level variables that are shared between threads, so the counters are atomic and the latest
 * failure text has a lock. No counter is ever reset: a reader compares with an earlier count, as
 * WaitForBusMarker's callers do.
 */
#include "tests/windows/msvc_host/main_bus.h"

#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/stopwatch.h"
#include "tests/windows/msvc_host/wide_text.h"

namespace {

constexpr uint32_t kFailureLevel = 0x80000;
// The list-update notification's arguments after the bus code kBusEventNotify.
constexpr int kListUpdateEvent = 0x201;
constexpr int kListUpdateMaxCode = 0x10040150;
constexpr int kListUpdateMinCode = 0x10040180;

// Indexed by BusMarker, so the texts must stand in the order of that enum. A text need only occur
// somewhere in the line.
const WCHAR* const kMarkerTexts[kBusMarkerCount] = {
    L"FUN CODE NOTIFY OPEN!",
    L"Close fun end!",
    L"pParam is empty or FUNCODE failed!",
    L"Policy content is writen to db succesful!",
    L"policy processing completion,policy no change!",
    L"MBC_EventNotify white list success.",
    L"DLL_PROCESS_DETACH.",
};

// Plain data only: the host has no run-time to construct anything before its entry.
uint32_t g_markers[kBusMarkerCount];
uint32_t g_failure_lines;
uint32_t g_notifications;
WCHAR g_update_type;
// Guards g_last_failure, which lines of two threads may write at once.
int32_t g_failure_lock;
WCHAR g_last_failure[512];
bool g_refuse_detach_lines;

uint32_t Load(const uint32_t* counter) { return __atomic_load_n(counter, __ATOMIC_SEQ_CST); }
void Increment(uint32_t* counter) { __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST); }

// A spin lock: Sleep(0) gives up the rest of the time slice while the other thread holds it. It
// does not nest, so nothing that logs a failure may run between lock and unlock.
void LockFailureText() {
  while (__atomic_exchange_n(&g_failure_lock, 1, __ATOMIC_ACQUIRE) != 0) Sleep(0);
}
void UnlockFailureText() { __atomic_store_n(&g_failure_lock, 0, __ATOMIC_RELEASE); }

void AppendNumber(WCHAR* buffer, uint32_t size, uint32_t value, uint32_t base) {
  // Filled from the end, since the lowest digit comes out first: 255 in base 16 gives F, then F.
  // Eleven digits fit before the terminator, and the largest value, 4294967295, needs ten in base
  // 10.
  WCHAR digits[12];
  int count = 11;
  digits[count] = 0;
  do {
    digits[--count] = L"0123456789ABCDEF"[value % base];
    value /= base;
  } while (value != 0);
  WideAppend(buffer, size, digits + count);
}

// The plug-in's lines have the format "%s" with one wide text; the module loader's also carry
// numbers. Flags and widths are skipped: only the texts are compared.
void FormatLine(WCHAR* buffer, uint32_t size, const WCHAR* format, __builtin_va_list arguments) {
  buffer[0] = 0;
  for (const WCHAR* at = format; at != nullptr && *at != 0; ++at) {
    if (*at != L'%') {
      const WCHAR one[2] = {*at, 0};
      WideAppend(buffer, size, one);
      continue;
    }
    // A format that ends in a lone % leaves this on the terminator, which the default case below
    // turns into a return, so the loop never steps past the end.
    ++at;
    while (*at == L'0' || *at == L'-' || *at == L'#' || (*at >= L'1' && *at <= L'9')) ++at;
    if (*at == L'l' || *at == L'h') ++at;
    switch (*at) {
      case L's':
      case L'S':
        WideAppend(buffer, size, __builtin_va_arg(arguments, const WCHAR*));
        break;
      case L'd':
      case L'i':
      case L'u':
        AppendNumber(buffer, size, __builtin_va_arg(arguments, uint32_t), 10);
        break;
      case L'x':
      case L'X':
        AppendNumber(buffer, size, __builtin_va_arg(arguments, uint32_t), 16);
        break;
      case L'%':
        WideAppend(buffer, size, L"%");
        break;
      // The size of an unknown argument is unknown too, so the arguments after it could no longer
      // be read in step.
      default:
        return;  // not one the plug-in uses: the rest stays out
    }
  }
}

void TakeLogLine(uint32_t level, const WCHAR* format, __builtin_va_list* format_arguments) {
  WCHAR text[512];
  __builtin_va_list copy;
  // The list belongs to the caller, which passed a pointer to it; reading a copy leaves the
  // caller's own position unmoved.
  __builtin_va_copy(copy, *format_arguments);
  FormatLine(text, sizeof(text) / sizeof(text[0]), format, copy);
  __builtin_va_end(copy);
  for (uint32_t marker = 0; marker < kBusMarkerCount; ++marker) {
    if (WideContains(text, kMarkerTexts[marker])) Increment(&g_markers[marker]);
  }
  if (__atomic_load_n(&g_refuse_detach_lines, __ATOMIC_SEQ_CST) &&
      WideContains(text, kMarkerTexts[kDetachLine])) {
    Line().Text("FAIL exit: the host was called at process exit with the line ").Wide(text).Write();
  }
  if (level == kFailureLevel) {
    // The text is stored before the count goes up, so a reader that sees a count above zero finds
    // a text to copy.
    LockFailureText();
    WideCopy(g_last_failure, sizeof(g_last_failure) / sizeof(g_last_failure[0]), text);
    UnlockFailureText();
    Increment(&g_failure_lines);
  }
}

void TakeNotification(int event, int max_code, int min_code, const WCHAR* message) {
  static const WCHAR kTypeKey[] = L"\"WhiteListUpdateType\":\"";
  if (event != kListUpdateEvent || max_code != kListUpdateMaxCode ||
      min_code != kListUpdateMinCode) {
    return;
  }
  // A notification without the key is not counted. The key is 23 characters long, so for
  // "WhiteListUpdateType":"3" key[23] is the digit 3. The type is stored before the count rises,
  // so whoever sees the new count does not read an older type.
  const WCHAR* const key = WideFind(message, kTypeKey);
  if (key == nullptr) return;
  __atomic_store_n(&g_update_type, key[WideLength(kTypeKey)], __ATOMIC_SEQ_CST);
  Increment(&g_notifications);
}

}  // namespace

void RefuseDetachLines() { __atomic_store_n(&g_refuse_detach_lines, true, __ATOMIC_SEQ_CST); }

int HostMainBusCall(int code, ...) {
  __builtin_va_list arguments;
  __builtin_va_start(arguments, code);
  int result = 0;
  if (code == kBusLogLevelQuery) {
    result = 1;  // every line is wanted
  } else if (code == kBusLogLine) {
    // Variable arguments carry no types: each must be read in the order and with the type the
    // caller pushed, even those that are not used here.
    __builtin_va_arg(arguments, int);  // module id
    const uint32_t level = __builtin_va_arg(arguments, uint32_t);
    __builtin_va_arg(arguments, const char*);  // source file
    __builtin_va_arg(arguments, int);          // source line
    const WCHAR* const format = __builtin_va_arg(arguments, const WCHAR*);
    __builtin_va_list* const format_arguments = __builtin_va_arg(arguments, __builtin_va_list*);
    if (format_arguments != nullptr) TakeLogLine(level, format, format_arguments);
  } else if (code == kBusEventNotify) {
    // Read in separate statements, because C++ does not fix the order in which the arguments of
    // one call are evaluated.
    const int event = __builtin_va_arg(arguments, int);
    const int max_code = __builtin_va_arg(arguments, int);
    const int min_code = __builtin_va_arg(arguments, int);
    TakeNotification(event, max_code, min_code, __builtin_va_arg(arguments, const WCHAR*));
  }
  __builtin_va_end(arguments);
  return result;
}

uint32_t BusMarkerCount(BusMarker marker) { return Load(&g_markers[marker]); }
uint32_t BusFailureLineCount() { return Load(&g_failure_lines); }

void CopyLastFailureLine(WCHAR* buffer, uint32_t size) {
  // Under the lock, so that the copy cannot mix two failure lines.
  LockFailureText();
  WideCopy(buffer, size, g_last_failure);
  UnlockFailureText();
}

uint32_t BusNotificationCount() { return Load(&g_notifications); }
WCHAR LastUpdateType() { return __atomic_load_n(&g_update_type, __ATOMIC_SEQ_CST); }

// `count` is a total since the process began, not since this call. The count is looked at before
// the time, so a total already reached gives true even with a timeout of 0.
bool WaitForBusMarker(BusMarker marker, uint32_t count, uint32_t timeout_ms) {
  const Stopwatch waited;
  while (BusMarkerCount(marker) < count) {
    if (waited.ElapsedMilliseconds() > timeout_ms) return false;
    Sleep(1);
  }
  return true;
}
