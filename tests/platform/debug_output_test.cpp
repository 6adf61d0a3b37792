#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_testing.h"

namespace edr_platform_test {
namespace {

void Collect(void* context, const WCHAR* text) {
  static_cast<std::vector<std::basic_string<WCHAR>>*>(context)->push_back(text);
}

TEST(DebugOutputTest, AnAttachedListenerReceivesEachTextAndNothingAfterDetaching) {
  std::vector<std::basic_string<WCHAR>> received;
  OutputDebugStringW(WIDE("before"));

  SetDebugOutputListener(&Collect, &received);
  OutputDebugStringW(WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."));
  OutputDebugStringW(WIDE("EDRWhitelist:\x7b56\x7565"));
  OutputDebugStringW(nullptr);
  SetDebugOutputListener(nullptr, nullptr);
  OutputDebugStringW(WIDE("after"));

  EXPECT_EQ(received,
            (std::vector<std::basic_string<WCHAR>>{WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."),
                                                   WIDE("EDRWhitelist:\x7b56\x7565")}));
}

}  // namespace
}  // namespace edr_platform_test
