// A local policy file that cannot be used, met by the built plug-in: the delivered policy
// counts as changed, is applied, and its file takes the unusable one's place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/test_host.h"
#include "tests/support/test_platform.h"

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
  // Puts something other than a file at the path instead, when given.
  void (*make)(const std::string& path) = nullptr;
  bool needs_fifo_or_link = false;
};
void PrintTo(const UnusableFile& c, std::ostream* out) { *out << c.name; }

class UnusableLocalFile : public ::testing::TestWithParam<UnusableFile> {};

bool HasMessageWith(TestHost& host, const WideString& part) {
  for (const WideString& message : host.recorder().PluginMessages()) {
    if (message.find(part) != WideString::npos) return true;
  }
  return false;
}

TEST_P(UnusableLocalFile, ThePolicyCountsAsChangedAndTheFileIsRewritten) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  const std::string file = host.LocalPolicyPath("p1");
  if (GetParam().make != nullptr) {
    GetParam().make(file);
  } else {
    WriteFileBytes(file, GetParam().bytes);
  }
  FifoWatchdog watchdog(file);
  EXPECT_EQ(host.SendPolicy(plugin, kPolicy), 0);
  EXPECT_FALSE(watchdog.Stop()) << "the delivery waited for a writer of the fifo";
  host.WaitForRuns();
  if (GetParam().make != nullptr) {
    EXPECT_TRUE(HasMessageWith(host, WIDE("Local policy XML file not read")));
  }
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  const std::string written = ReadFileBytes(file);
  EXPECT_NE(written, GetParam().bytes);
  EXPECT_EQ(written.rfind("\xEF\xBB\xBF<?xml", 0), 0u);
  EXPECT_NE(written.find("DnsName=\"example.com\""), std::string::npos);
  plugin->Release();
}

const UnusableFile kUnusableFiles[] = {
    {"Malformed", "<WhiteList><item WhiteListType=\"3\">"},
    {"NestedTooDeep",
     "<WhiteList><item WhiteListType=\"3\">" + Repeat("<subItem DnsName=\"x\">", 100000)},
    {"Fifo", "", [](const std::string& path) { MakeFifo(path, 0644); }, true},
    {"LinkToADevice", "",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); }, true},
};

INSTANTIATE_TEST_SUITE_P(Files, UnusableLocalFile,
                         ::testing::ValuesIn(CasesThatCanBeMade(kUnusableFiles)),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder at the staged file's name does not refuse the delivery: the folder stays, and the
// file is staged under a name of its own.
TEST(LocalFileStaging, AFolderAtTheTemporaryNameDoesNotRefuseTheDelivery) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  const std::string file = host.LocalPolicyPath("p1");
  std::filesystem::create_directory(file + ".tmp");
  EXPECT_EQ(host.SendPolicy(plugin, kPolicy), 0);
  host.WaitForRuns();
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Policy content is writen to db succesful!")));
  EXPECT_NE(ReadFileBytes(file).find("DnsName=\"example.com\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(file + ".tmp"));
  std::vector<std::string> expected = {kPluginFileName, "TrustFile_p1.xml", "TrustFile_p1.xml.tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(host.plugin_dir()), expected);
  plugin->Release();
}

}  // namespace
}  // namespace edr_test
