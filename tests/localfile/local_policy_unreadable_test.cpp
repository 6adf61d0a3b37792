// A local policy file that cannot be used, met by the built plug-in: the delivered policy
// counts as changed, is applied, and its file takes the unusable one's place.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

const char kPolicy[] =
    "<policy plcId=\"p1\"><list WhiteListType=\"3\" state=\"enabled\">"
    "<item DnsType=\"1\" DnsName=\"example.com\"/></list></policy>";

std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct UnusableFile {
  const char* name;
  std::string bytes;
};
void PrintTo(const UnusableFile& c, std::ostream* out) { *out << c.name; }

class UnusableLocalFile : public ::testing::TestWithParam<UnusableFile> {};

TEST_P(UnusableLocalFile, ThePolicyCountsAsChangedAndTheFileIsRewritten) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  const std::string file = host.LocalPolicyPath("p1");
  WriteFileBytes(file, GetParam().bytes);
  EXPECT_EQ(host.SendPolicy(plugin, kPolicy), 0);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  const std::string written = ReadFileBytes(file);
  EXPECT_NE(written, GetParam().bytes);
  EXPECT_EQ(written.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
  EXPECT_NE(written.find("DnsName=\"example.com\""), std::string::npos);
  plugin->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnusableLocalFile,
    ::testing::Values(UnusableFile{"Malformed", "<WhiteList><item WhiteListType=\"3\">"},
                      UnusableFile{"NestedTooDeep", "<WhiteList><item WhiteListType=\"3\">" +
                                                        Repeat("<subItem DnsName=\"x\">", 100000)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace edr_test
