// A policy run leaves its local file on the disk: once the run has ended, a power cut takes
// nothing of it. The POSIX layer's test build knows what it has flushed and synced, and a
// simulated cut drops the rest (platform_testing.h), so a staged file written without a flush,
// or moved into place without writing the move through, shows here as a file lost or cut.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/platform_testing.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

std::string Policy(const std::string& plcId, const std::string& process) {
  return "<policy plcId=\"" + plcId +
         "\"><list WhiteListType=\"0\" state=\"enabled\">"
         "<item Name=\"" +
         process + "\" PrimaryFileName=\"" + process +
         "\" Md5=\"abc\" Relations=\"1\"/></list>"
         "<list BlackListType=\"3\" state=\"enabled\">"
         "<item DnsType=\"2\" DnsName=\"evil.example\"/></list></policy>";
}

struct DurabilityCase {
  const char* name;
  bool applied_before;  // a policy of the same plcId applied in an earlier life of the plug-in
};

void PrintTo(const DurabilityCase& durability_case, std::ostream* out) {
  *out << durability_case.name;
}

class PolicyDurability : public testing::TestWithParam<DurabilityCase> {};

TEST_P(PolicyDurability, AnEndedRunsLocalFileSurvivesAPowerCut) {
  TestHost host;
  const std::string path = host.LocalPolicyPath("durable");
  if (GetParam().applied_before) {
    IFunPlugin* earlier = host.StartWhitelist();
    ASSERT_EQ(host.SendPolicy(earlier, Policy("durable", "old.exe")), 0);
    ASSERT_TRUE(host.WaitForRuns());
    earlier->Release();
    ASSERT_TRUE(FileExists(path));
  }

  WatchForPowerCutForTesting();
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_EQ(host.SendPolicy(plugin, Policy("durable", "new.exe")), 0);
  ASSERT_TRUE(host.WaitForRuns());
  ASSERT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  const std::string written = ReadFileBytes(path);
  ASSERT_NE(written.find("new.exe"), std::string::npos);

  EXPECT_EQ(SimulatePowerCutForTesting(), 0) << "the run left data or a move off the disk";
  ASSERT_TRUE(FileExists(path)) << "the move into place was not on the disk";
  EXPECT_EQ(ReadFileBytes(path), written) << "the file's text was not on the disk";
  plugin->Release();
}

INSTANTIATE_TEST_SUITE_P(FirstOrChanged, PolicyDurability,
                         testing::Values(DurabilityCase{"FirstApply", false},
                                         DurabilityCase{"ChangedPolicy", true}),
                         [](const testing::TestParamInfo<DurabilityCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace edr_test
