#include "agent/host/host_platform.h"

#include "common/text_convert.h"
#include "platform/win_api.h"

#ifdef _WIN32
#include <shellapi.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace host_platform {

#ifdef _WIN32

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(WideToUtf8(WideString(wide[i])));
  LocalFree(wide);
  return arguments;
}

namespace {
UINT console_code_page = 0;
void RestoreConsoleCodePage() { SetConsoleOutputCP(console_code_page); }
}  // namespace

void UseUtf8Output() {
  console_code_page = GetConsoleOutputCP();
  if (console_code_page == 0 || console_code_page == CP_UTF8) return;  // no console, or UTF-8
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(&RestoreConsoleCodePage);
}

std::string LastLoadFailure() {
  const DWORD error = GetLastError();
  std::string reason = "error " + std::to_string(error);
  LPWSTR text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (length != 0 && text != nullptr) {
    std::string message = WideToUtf8(WideString(text, length));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
    if (!message.empty()) reason += ": " + message;
  }
  if (text != nullptr) LocalFree(text);
  return reason;
}

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Output() {}

std::string LastLoadFailure() {
  // The platform layer's LoadLibraryW is dlopen: its message waits in dlerror.
  const char* const message = dlerror();
  return message != nullptr ? message : "error " + std::to_string(GetLastError());
}

#endif

}  // namespace host_platform
