// The plug-in library as a host sees it: its exports, objects and log.
#include <gtest/gtest.h>

#include "tests/support/test_host.h"

namespace edr_test {

// The framework reaches this operation by its place in the object's table of operations,
// knowing nothing of the plug-in's own class; the sanitizer's type check would object to that.
__attribute__((no_sanitize("vptr"))) int32_t QueryById(IFunPlugin* plugin, uint32_t id,
                                                       void** out) {
  return static_cast<IEDRWhitelist*>(plugin)->QueryById(id, out);
}

namespace {

int BusCallA(int, ...) { return 0; }

TEST(PluginExports, CreateFunPluginGivesObjectsByIdOnly) {
  TestHost host;
  IFunPlugin* receiver = host.CreateFunPlugin(kMainBusReceiverId);
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver, host.CreateFunPlugin(kMainBusReceiverId));
  EXPECT_EQ(host.CreateFunPlugin(0), nullptr);
  EXPECT_EQ(host.CreateFunPlugin(0x100402), nullptr);
  EXPECT_EQ(host.Export("DllMain"), nullptr);
  EXPECT_EQ(host.Export("PluginLog"), nullptr);
  EXPECT_NE(host.Export("SendBlackAndWhiteLog"), nullptr);

  // The receiver lives as long as the library: its count only goes down.
  EXPECT_EQ(receiver->AddRef(), 2);
  EXPECT_EQ(receiver->Release(), 1);
  EXPECT_EQ(receiver->Release(), 0);
  EXPECT_EQ(receiver->GetTag(), -1);
  receiver->SetTag(9);
  EXPECT_EQ(receiver->GetTag(), 9);
  EXPECT_EQ(receiver->GetStatusWord(), 0);
  EXPECT_EQ(receiver->SpareOpA(), 0);
  receiver->FinalRelease();
  EXPECT_EQ(receiver->SpareOpB(1, 2, 3, 4), 0);
  receiver->SpareOpC(1, 2, 3, 4);
  receiver->SpareOpD(1, 2);
  int32_t out = 7;
  EXPECT_EQ(receiver->SpareOpE(1, &out), 4);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(receiver->SpareOpF(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(receiver->SetHostObject(nullptr), 1);
  EXPECT_EQ(receiver->SetHostObject(&host.host_object()), 0);
  FunParamPtr open = MakeCodeParam(3);
  EXPECT_EQ(receiver->HandleFunCode(nullptr), 0);
  EXPECT_EQ(receiver->HandleFunCode(open.get()), 0);
  // The receiver ignores function codes: nothing was logged for the open.
  EXPECT_FALSE(host.recorder().HasMessage(WIDE("FUN CODE NOTIFY OPEN!")));
}

TEST(PluginExports, WhitelistObjectOperations) {
  TestHost host;
  IFunPlugin* plugin = host.CreateFunPlugin(kWhitelistPluginId);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->GetTag(), -1);
  EXPECT_EQ(plugin->GetStatusWord(), 0);
  plugin->SetTag(77);
  EXPECT_EQ(plugin->GetTag(), 77);
  EXPECT_EQ(plugin->SpareOpA(), 0);
  plugin->FinalRelease();
  EXPECT_EQ(plugin->SpareOpB(1, 2, 3, 4), 0);
  plugin->SpareOpC(1, 2, 3, 4);
  plugin->SpareOpD(1, 2);
  EXPECT_EQ(plugin->SpareOpE(1, nullptr), 4);
  int32_t out = 99;
  EXPECT_EQ(plugin->SpareOpE(1, &out), 4);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(plugin->SpareOpF(1, 2, 3, 4, 5), 0);
  EXPECT_EQ(plugin->SetHostObject(nullptr), 1);
  EXPECT_EQ(plugin->SetHostObject(&host.host_object()), 0);

  void* same = nullptr;
  EXPECT_EQ(QueryById(plugin, kWhitelistPluginId, &same), 0);
  EXPECT_EQ(same, plugin);
  void* untouched = &out;
  EXPECT_EQ(QueryById(plugin, 0x100402, &untouched), 1);
  EXPECT_EQ(untouched, &out);

  // QueryById added one reference: 2 now.
  EXPECT_EQ(plugin->AddRef(), 3);
  EXPECT_EQ(plugin->Release(), 2);
  EXPECT_EQ(plugin->Release(), 1);
  EXPECT_EQ(plugin->Release(), 0);
}

TEST(PluginExports, MainBusCallIsOneValueForTheLibrary) {
  TestHost host;
  IFunPlugin* receiver = host.CreateFunPlugin(kMainBusReceiverId);
  IFunPlugin* plugin = host.CreateFunPlugin(kWhitelistPluginId);
  // Before any main-bus call the log reaches the debugger output only.
  EXPECT_TRUE(host.recorder().HostLines().empty());
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("DLL_PROCESS_ATTACH.")));

  receiver->SetMainBusCall(&BusCallA);
  plugin->SetMainBusCall(&HostMainBusCall);
  receiver->SetMainBusCall(nullptr);  // changes nothing
  host.SendCode(plugin, 3);
  const auto lines = host.recorder().HostLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, WIDE("EDRWhitelist:FUN CODE NOTIFY OPEN!"));
  EXPECT_EQ(lines[0].module, 0x100401u);
  EXPECT_EQ(lines[0].level, 0x20000u);
  EXPECT_EQ(lines[0].line, 40);
  plugin->Release();
}

TEST(PluginLog, HostThatDeclinesTheLevelGetsNoLine) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  host.recorder().Reset();
  host.recorder().level_answer = 0;
  host.SendCode(plugin, 0);
  EXPECT_TRUE(host.recorder().HostLines().empty());
  EXPECT_GT(host.recorder().level_queries, 0);
  EXPECT_TRUE(host.recorder().HasMessage(WIDE("Receive the unknown FunCode")));
  plugin->Release();
}

TEST(PluginLog, ConstructionLogsThePluginFolder) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  EXPECT_TRUE(host.recorder().HasMessage(FromUtf8(host.plugin_dir() + kPathSeparator)));
  plugin->Release();
}

TEST(WhitelistInstance, NewestObjectWinsAndOnlyItsDestructionClearsIt) {
  TestHost host;
  auto send = host.SendBlackAndWhiteLog();
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send("p", "t", "c"), 0);  // no whitelist object yet

  IFunPlugin* first = host.StartWhitelist();
  EXPECT_EQ(send("p", "t", "c"), 1);
  IFunPlugin* second = host.CreateFunPlugin(kWhitelistPluginId);
  // The instance is the newest object, which has no host object yet.
  EXPECT_EQ(send("p", "t", "c"), 0);
  second->SetHostObject(&host.host_object());
  EXPECT_EQ(send("p", "t", "c"), 1);

  // Destroying the older object leaves the newer one the instance; destroying that clears it.
  first->Release();
  EXPECT_EQ(send("p", "t", "c"), 1);
  second->Release();
  EXPECT_EQ(send("p", "t", "c"), 0);
}

}  // namespace
}  // namespace edr_test
