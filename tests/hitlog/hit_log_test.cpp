// Hit reports through the plug-in's SendBlackAndWhiteLog export, and the module loader that
// brings in the agent's base library for them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/support/module_probe.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

// The policy's plcId is the "hp" that the tests below also pass as the first argument of a report.
const char kPolicy[] =
    "<policy plcId=\"hp\"><list BlackListType=\"3\" state=\"enabled\">"
    "<item DnsName=\"evil.example\"/></list></policy>";

TEST(HitReport, ReachesTheHostObjectFilledFromTheReport) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  // The report call takes three texts and no index, so the 321 expected in the report can only
  // have come in with this policy.
  host.SendPolicy(plugin, kPolicy, /*fun_index=*/321);
  host.WaitForRuns();
  auto send = host.SendBlackAndWhiteLog();
  EXPECT_EQ(send("hp", "进程黑名单命中", "evil.exe 已被阻止"), 1);

  const auto reports = host.recorder().HitReports();
  // An assertion that ends the test, because reports[0] on an empty list would be undefined
  // behaviour.
  ASSERT_EQ(reports.size(), 1u);
  const HitReport& report = reports[0];
  EXPECT_TRUE(report.had_param);
  EXPECT_EQ(report.fun_code, 0x2105u);
  EXPECT_TRUE(report.has_fun_index);
  EXPECT_EQ(report.fun_index, 321);
  EXPECT_EQ(report.plcId, WIDE("hp"));
  EXPECT_EQ(report.first_element_name, WIDE("param"));
  EXPECT_EQ(report.alarm_title, WIDE("进程黑名单命中"));
  EXPECT_EQ(report.alarm_content, WIDE("evil.exe 已被阻止"));
  host.SendCode(plugin, 4);
  plugin->Release();
}

// The causes of refusal are taken away one at a time: first there is no plug-in, then a plug-in
// without a host object, then both are there and one text in turn is null. The order matters,
// since after SetHostObject the null text is the one thing left that can explain a 0.
TEST(HitReport, RefusedWithoutTextsPluginOrHostObject) {
  TestHost host;
  auto send = host.SendBlackAndWhiteLog();
  EXPECT_EQ(send("p", "t", "c"), 0);  // no whitelist object
  IFunPlugin* plugin = host.CreateFunPlugin(kWhitelistPluginId);
  EXPECT_EQ(send("p", "t", "c"), 0);  // no host object
  plugin->SetHostObject(&host.host_object());
  EXPECT_EQ(send(nullptr, "t", "c"), 0);
  EXPECT_EQ(send("p", nullptr, "c"), 0);
  EXPECT_EQ(send("p", "t", nullptr), 0);
  // A refusal has to show on both sides: 0 for the caller and nothing recorded at the host.
  EXPECT_TRUE(host.recorder().HitReports().empty());
  plugin->Release();
}

// Asks the loaded library itself, through its export, what it was handed. Null has two meanings,
// no such export or no call received, so a null result says more beside a test that gets a real
// pointer the same way.
MainBusCall ReceivedMainBusCall(void* base) {
  using GetCall = MainBusCall (*)();
  auto get_call = reinterpret_cast<GetCall>(LibrarySymbol(base, "TelmBase_GetReceivedMainBusCall"));
  return get_call != nullptr ? get_call() : nullptr;
}

TEST(ModuleLoader, HandsTheBaseLibraryTheMainBusCallAndUnloadsIt) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  const std::string base_path = JoinPath(host.agent_dir(), "telmBase.dll");
  // The test's own reference keeps the library, and what its receiver got, in place.
  void* base = HoldLibrary(base_path);
  ASSERT_NE(base, nullptr);
  // Null before the report and the host's function after it: the hand-over happens during the
  // report, not while the plug-in starts.
  EXPECT_EQ(ReceivedMainBusCall(base), nullptr);
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 1);
  EXPECT_EQ(ReceivedMainBusCall(base), &HostMainBusCall);
  // The loader let go of its reference: this one was the last.
  ReleaseLibrary(base);
  // The expected value depends on the platform. Where kLibrariesStayLoaded is true, a library
  // still counts as loaded after its last release; where it is false, a reference kept by the
  // loader would fail this check.
  EXPECT_EQ(IsLibraryLoaded(base_path), kLibrariesStayLoaded);
  plugin->Release();
}

// The plug-in is created and given its host object by hand instead of through StartWhitelist, and
// the library then receives no call. The report must still be accepted and reach the host.
TEST(ModuleLoader, WithoutMainBusCallTheReceiverGetsNone) {
  TestHost host;
  IFunPlugin* plugin = host.CreateFunPlugin(kWhitelistPluginId);
  plugin->SetHostObject(&host.host_object());
  const std::string base_path = JoinPath(host.agent_dir(), "telmBase.dll");
  void* base = HoldLibrary(base_path);  // keeps it loaded across the report
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 1);
  EXPECT_EQ(ReceivedMainBusCall(base), nullptr);
  EXPECT_EQ(host.recorder().HitReports().size(), 1u);
  ReleaseLibrary(base);
  plugin->Release();
}

TEST(ModuleLoader, WithoutTheBaseLibraryTheHostGetsANullParameter) {
  // Where a bare name is searched in the real program's folder first, the test program may
  // lie beside the built telmBase.dll.
  if (kBareNamesAreFoundBesideTheProgram &&
      FileExists(JoinPath(std::filesystem::path(EDR_BASE_LIBRARY_PATH).parent_path().string(),
                          "telmBase.dll"))) {
    // With a copy there, loading by bare name would succeed, and neither the null parameter nor
    // the failure lines expected below would come about.
    GTEST_SKIP() << "the test program's own folder holds telmBase.dll";
  }
  TestHost host(AgentFolderOptions{/*with_store_library=*/true, /*with_base_library=*/false});
  IFunPlugin* plugin = host.StartWhitelist();
  // Clears what starting the plug-in recorded, so that the three lines counted below all belong to
  // the report.
  host.recorder().Reset();
  EXPECT_EQ(host.SendBlackAndWhiteLog()("p", "t", "c"), 1);
  const auto reports = host.recorder().HitReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].had_param);

  const WideString folder_path = FromUtf8(JoinPath(host.agent_dir(), "telmBase.dll"));
  const auto lines = host.recorder().HostLines();
  // The lines tell the order of the attempts: the full path in the agent's folder fails and is
  // logged twice, then the bare name fails and is logged once.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].module, 0x21u);
  EXPECT_EQ(lines[0].level, 0x80000u);
  EXPECT_EQ(lines[0].line, 250);
  EXPECT_EQ(lines[0].source_file, "telminclude\\util\\TelmModule");
  EXPECT_EQ(
      lines[0].text.rfind(WIDE(" Error CTelmModule::LoadModule_And_InitBus LoadLibrary fail：") +
                              folder_path + WIDE(" ,error="),
                          0),
      0u);
  // Fixes the length of the tail without its content: 7 characters for ",error=" and 8 after it.
  // If ",error=" starts at 90, the text must be 105 long.
  EXPECT_EQ(lines[0].text.size(), lines[0].text.find(WIDE(",error=")) + 7 + 8);
  EXPECT_EQ(lines[1].module, 0x400u);
  EXPECT_EQ(lines[1].level, 0x10000u);
  EXPECT_EQ(lines[1].line, 223);
  EXPECT_EQ(lines[1].text, WIDE("Load_Module -- LoadLibrary error: ") + folder_path);
  EXPECT_EQ(lines[2].line, 250);
  EXPECT_EQ(
      lines[2].text.rfind(
          WIDE(" Error CTelmModule::LoadModule_And_InitBus LoadLibrary fail：telmBase.dll ,"), 0),
      0u);
  plugin->Release();
}

// Reports from many threads while policies run and close: none is lost.
TEST(HitReportConcurrency, ReportsFromManyThreadsWhilePoliciesRun) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  constexpr int kThreads = 4;
  constexpr int kReportsPerThread = 100;
  // Each accepted report adds its return value of 1 from whichever thread sent it, so a full run
  // gives 4 * 100 = 400; a plain int would lose additions.
  std::atomic<int> accepted{0};
  std::vector<std::thread> senders;
  senders.reserve(kThreads);
  auto send = host.SendBlackAndWhiteLog();
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < kReportsPerThread; ++i) accepted += send("hp", "title", "content");
    });
  }
  // There is no wait for the runs here, so policies start and close while the senders are at work.
  // The index changes from 0 to 4 with the cycle, and the checks at the end leave it out.
  for (int cycle = 0; cycle < 5; ++cycle) {
    EXPECT_EQ(host.SendPolicy(plugin, kPolicy, static_cast<uint16_t>(cycle)), 0);
    EXPECT_EQ(host.SendCode(plugin, 4), 0);
  }
  // The threads use send and accepted by reference, and the totals are final only once all have
  // ended, so the join comes before the counts and before the plug-in is released.
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(accepted.load(), kThreads * kReportsPerThread);
  EXPECT_EQ(host.recorder().HitReports().size(), static_cast<size_t>(kThreads * kReportsPerThread));
  for (const HitReport& report : host.recorder().HitReports()) {
    EXPECT_TRUE(report.had_param);
    EXPECT_EQ(report.alarm_title, WIDE("title"));
  }
  plugin->Release();
}

}  // namespace
}  // namespace edr_test
