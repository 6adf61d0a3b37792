#include "agent/host/host_platform.h"

#include "common/text_convert.h"
#include "platform/win_api.h"

#ifdef _WIN32
#include <shellapi.h>
#endif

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

#else

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Output() {}

#endif

}  // namespace host_platform
