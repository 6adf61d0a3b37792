#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_testing.h"

namespace edr_platform_test {
namespace {

// What a debugger receives of a text. Wine hands OutputDebugStringW's text on in the ANSI
// code page (Windows 10 and later raise the wide text itself), so there a character that the
// page lacks arrives as the page's default character.
std::basic_string<WCHAR> ThroughTheDebuggerChannel(const WCHAR* text) {
#ifdef _WIN32
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    char ansi[256];
    WCHAR wide[256];
    WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof(ansi), nullptr, nullptr);
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 256);
    return wide;
  }
#endif
  return text;
}

void Collect(void* context, const WCHAR* text) {
  static_cast<std::vector<std::basic_string<WCHAR>>*>(context)->push_back(text);
}

TEST(DebugOutputTest, AnAttachedListenerReceivesEachTextAndNothingAfterDetaching) {
  std::vector<std::basic_string<WCHAR>> received;
  OutputDebugStringW(WIDE("before"));

  SetDebugOutputListener(&Collect, &received);
  OutputDebugStringW(WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."));
  OutputDebugStringW(WIDE("EDRWhitelist:\x7b56\x7565"));
#ifndef _WIN32
  // A null text is the layer's to ignore; Windows' handling is its own (Wine sends "").
  OutputDebugStringW(nullptr);
#endif
  SetDebugOutputListener(nullptr, nullptr);
  OutputDebugStringW(WIDE("after"));

  EXPECT_EQ(received, (std::vector<std::basic_string<WCHAR>>{
                          WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."),
                          ThroughTheDebuggerChannel(WIDE("EDRWhitelist:\x7b56\x7565"))}));
}

}  // namespace
}  // namespace edr_platform_test
