// A host object that throws out of its HandleFunCode, where an exception can pass from the
// host's code through the plug-in (one run-time for both): the report is not sent and the
// failure is logged as what it is, the parameter and the hold on the object are let go.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "agent/param/host_object_base.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

class ThrowingHostObject : public HostObjectBase {
 public:
  int32_t HandleFunCode(IFunParam*) override {
    ++calls;
    throw std::runtime_error("the host's queue is gone");
  }
  int calls = 0;
};

TEST(HitReportPosix, AHostObjectThatThrowsIsToldAsWhatItThrew) {
  TestHost host;
  ThrowingHostObject throwing;
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_NE(plugin, nullptr);
  plugin->SetHostObject(&throwing);
  host.recorder().Reset();
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 0);
  EXPECT_EQ(throwing.calls, 1);
  const std::vector<HostLogLine> lines = host.recorder().HostLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, 0x80000u);
  EXPECT_EQ(lines[0].text,
            WIDE("EDRWhitelist:A hit report stopped by an unexpected failure: the host's queue is "
                 "gone!"));
  // The report let go of its hold: the object's release, which waits for every hold, ends.
  EXPECT_EQ(plugin->Release(), 0);
}

}  // namespace
}  // namespace edr_test
