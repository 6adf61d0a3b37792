// Two agent processes applying different policies to one agent folder at the same time: both
// policies reach the store whole, round after round.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/host/agent_copy.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/temp_dir.h"

namespace store_test {
namespace {

using edr_host_test::AgentCopy;
using edr_host_test::RunResult;

constexpr int kRounds = 20;
// Rules per list: enough statements that the two writes overlap.
constexpr int kRulesPerList = 40;

// A policy with kRulesPerList rules in each of the eight lists.
std::string PolicyXml(const std::string& plcId) {
  std::string xml = "<policy plcId=\"" + plcId + "\">";
  const char* const items[] = {
      "Name=\"p%d.exe\" PrimaryFileName=\"p%d.exe\"",
      "IPv4IPv6=\"4\" address=\"10.0.0.%d\" ProcAssociateType=\"0\"",
      "Regkey=\"HKLM\\SOFTWARE\\K%d\" Regkeyname=\"v\" ProcAssociateType=\"0\"",
      "DnsType=\"1\" DnsName=\"h%d.example.com\"",
  };
  for (int index = 0; index < 8; ++index) {
    const bool black = index >= 4;
    xml += std::string("<list ") + (black ? "BlackListType" : "WhiteListType") + "=\"" +
           std::to_string(index % 4) + "\" state=\"enabled\">";
    for (int rule = 0; rule < kRulesPerList; ++rule) {
      char attributes[256];
      std::snprintf(attributes, sizeof(attributes), items[index % 4], rule, rule);
      xml += std::string("<item ") + attributes + (black ? " Disposal=\"1\"" : "") + "/>";
    }
    xml += "</list>";
  }
  return xml + "</policy>";
}

TEST(TwoWritersTest, BothPoliciesReachTheStoreWholeEveryRound) {
  const AgentCopy agent;
  const std::string policies[] = {"alpha", "beta"};
  for (const std::string& plcId : policies) {
    edr_test::WriteFileBytes(agent.temp_dir() + "/" + plcId + ".xml", PolicyXml(plcId));
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A fresh store and no local policy file, so that each round writes both policies.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::remove((agent.Database() + suffix).c_str());
    }
    for (const std::string& plcId : policies) std::remove(agent.LocalPolicyFile(plcId).c_str());

    RunResult runs[2];
    std::thread first([&] { runs[0] = agent.Run({"apply", agent.temp_dir() + "/alpha.xml"}); });
    std::thread second([&] { runs[1] = agent.Run({"apply", agent.temp_dir() + "/beta.xml"}); });
    first.join();
    second.join();

    for (const RunResult& run : runs) {
      EXPECT_EQ(run.exit_status, 0) << run.err;
      EXPECT_NE(run.out.find("Policy content is writen to db succesful!"), std::string::npos)
          << run.out;
    }
    const edr_test::SqliteRows store(agent.Database());
    for (const char* table : edr_test::kPolicyTables) {
      for (const std::string& plcId : policies) {
        EXPECT_EQ(store.CountWhere(table, "PolicyId", plcId).value_or(-1), kRulesPerList)
            << table << " " << plcId;
      }
    }
    if (HasFailure()) break;  // one round's story is enough
  }
}

}  // namespace
}  // namespace store_test
