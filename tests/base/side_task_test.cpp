// Work done beside the caller's: its log lines wait for the caller and then come in order,
// whether it ran on a thread of its own or, with no thread to be had, on the caller's.
#include "plugin/base/side_task.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/platform_testing.h"
#include "tests/support/log_capture.h"

namespace {

using edr_test::LogCapture;

// Every start refused while it lives: the work is done on the caller's thread.
class NoThreads {
 public:
  NoThreads() { FailThreadStartsForTesting(1000); }
  ~NoThreads() { FailThreadStartsForTesting(0); }
};

class SideTaskTest : public ::testing::TestWithParam<bool> {
 protected:
  SideTaskTest() {
    if (GetParam()) no_threads_.emplace();
  }
  LogCapture log_;
  std::optional<NoThreads> no_threads_;
};

TEST_P(SideTaskTest, ItsLinesComeWhereTheCallerTakesItsEnd) {
  SideTask task([] {
    PluginLog(WIDE("aside one"), kLogProgress);
    PluginLogFormat(kLogFailure, WIDE("aside %d"), 2);
  });
  PluginLog(WIDE("caller before"), kLogProgress);
  task.Finish();
  PluginLog(WIDE("caller after"), kLogProgress);
  EXPECT_EQ(log_.Messages(), (std::vector<WideString>{WIDE("caller before"), WIDE("aside one"),
                                                      WIDE("aside 2"), WIDE("caller after")}));
  EXPECT_TRUE(log_.Has(kLogFailure, WIDE("aside 2")));
}

TEST_P(SideTaskTest, AnUntakenOneLeavesNoLine) {
  int done = 0;
  {
    SideTask untaken([&done] {
      PluginLog(WIDE("untaken"), kLogProgress);
      ++done;
    });
  }
  EXPECT_EQ(done, 1);  // it was waited for
  EXPECT_TRUE(log_.Messages().empty());
  PluginLog(WIDE("the caller's own"), kLogProgress);  // no capture is left open
  EXPECT_EQ(log_.Messages(), std::vector<WideString>{WIDE("the caller's own")});
}

TEST_P(SideTaskTest, WhatItThrowsReachesTheCallerAtItsEnd) {
  SideTask failing([] {
    PluginLog(WIDE("before the throw"), kLogProgress);
    throw std::runtime_error("aside");
  });
  EXPECT_THROW(failing.Finish(), std::runtime_error);
  EXPECT_EQ(log_.Messages(), std::vector<WideString>{WIDE("before the throw")});
}

INSTANTIATE_TEST_SUITE_P(OnAThreadOrNot, SideTaskTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "NoThread" : "OwnThread"; });

}  // namespace
