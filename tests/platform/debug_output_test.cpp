#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_testing.h"

namespace edr_platform_test {
namespace {

void Collect(void* context, const WCHAR* text) {
  static_cast<std::vector<std::u16string>*>(context)->push_back(text);
}

TEST(DebugOutputTest, AnAttachedListenerReceivesEachTextAndNothingAfterDetaching) {
  std::vector<std::u16string> received;
  OutputDebugStringW(WIDE("before"));

  SetDebugOutputListener(&Collect, &received);
  OutputDebugStringW(WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."));
  OutputDebugStringW(WIDE("EDRWhitelist:\x7b56\x7565"));
  OutputDebugStringW(nullptr);
  SetDebugOutputListener(nullptr, nullptr);
  OutputDebugStringW(WIDE("after"));

  EXPECT_EQ(received, (std::vector<std::u16string>{u"EDRWhitelist:DLL_PROCESS_ATTACH.",
                                                   u"EDRWhitelist:\x7b56\x7565"}));
}

}  // namespace
}  // namespace edr_platform_test
