/*
 * Checks that debug texts reach a listener only while it is attached, in the order sent and with
 * characters beyond ASCII unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_services.h"
#include "platform/platform_testing.h"

namespace edr_platform_test {
namespace {

// The context is the test's vector; push_back copies the text, so nothing depends on the pointer
// after the call.
void Collect(void* context, const WCHAR* text) {
  static_cast<std::vector<std::basic_string<WCHAR>>*>(context)->push_back(text);
}

// Through the services table, as the plug-in and the agent's libraries send their lines.
TEST(DebugOutputTest, AnAttachedListenerReceivesEachTextAndNothingAfterDetaching) {
  std::vector<std::basic_string<WCHAR>> received;
  edr_platform::DebugOutput(WIDE("before"));

  SetDebugOutputListener(&Collect, &received);
  edr_platform::DebugOutput(WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."));
  edr_platform::DebugOutput(WIDE("EDRWhitelist:\x7b56\x7565"));
  // A null text must not reach the listener: the list expected below has two entries.
  edr_platform::DebugOutput(nullptr);
  SetDebugOutputListener(nullptr, nullptr);
  edr_platform::DebugOutput(WIDE("after"));

  EXPECT_EQ(received,
            (std::vector<std::basic_string<WCHAR>>{WIDE("EDRWhitelist:DLL_PROCESS_ATTACH."),
                                                   WIDE("EDRWhitelist:\x7b56\x7565")}));
}

}  // namespace
}  // namespace edr_platform_test
