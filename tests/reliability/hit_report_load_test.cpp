// Hit reports through the plug-in's SendBlackAndWhiteLog export from several threads at once,
// while the host's thread runs open/policy/close cycles on the same plug-in object: every
// report reaches the host object once, whole, and every cycle applies and closes its policy.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/large_policy.h"
#include "tests/support/test_host.h"

namespace edr_reliability {
namespace {

using edr_test::FromUtf8;
using edr_test::HitReport;
using edr_test::TestHost;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCycles = 15;
#else
constexpr int kCycles = 50;
#endif
constexpr int kThreads = 4;
// Each sender goes on until the cycles are done, and sends at least this many.
constexpr int kMinReportsPerThread = 20;
constexpr char kPlcId[] = "hit-load";

std::string Content(int thread, int report) {
  return "命中 " + std::to_string(thread) + "/" + std::to_string(report);
}

TEST(HitReportLoad, EveryReportOnceWhileCyclesRun) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_NE(plugin, nullptr);
  const TestHost::SendHitFn send = host.SendBlackAndWhiteLog();
  ASSERT_NE(send, nullptr);

  std::atomic<bool> cycling{true};
  std::atomic<int> refused{0};
  std::vector<int> sent(kThreads, 0);
  std::vector<std::thread> senders;
  senders.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&, thread] {
      const std::string title = "title " + std::to_string(thread);
      int& count = sent[thread];
      for (; count < kMinReportsPerThread || cycling.load(); ++count) {
        if (send(kPlcId, title.c_str(), Content(thread, count).c_str()) != 1) ++refused;
      }
    });
  }
  int failed_cycles = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    const PolicyShape shape{kPlcId, "c" + std::to_string(cycle), 16 + cycle % 8};
    const bool whole =
        host.SendCode(plugin, 3) == 0 &&
        host.SendPolicy(plugin, PolicyXml(shape), static_cast<uint16_t>(cycle)) == 0 &&
        host.SendCode(plugin, 4) == 0;
    if (!whole) ++failed_cycles;
  }
  cycling = false;
  for (std::thread& sender : senders) sender.join();
  host.WaitForRuns();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(failed_cycles, 0);
  int total = 0;
  for (const int count : sent) total += count;

  // Each report once, filled as sent, with the function index of some cycle's intake.
  const std::vector<HitReport> reports = host.recorder().HitReports();
  EXPECT_EQ(reports.size(), static_cast<size_t>(total));
  std::set<WideString> contents;
  int malformed = 0;
  for (const HitReport& report : reports) {
    const bool filled = report.had_param && report.fun_code == 0x2105 &&
                        report.plcId == FromUtf8(kPlcId) &&
                        report.first_element_name == WIDE("param") && report.has_fun_index &&
                        report.fun_index <= kCycles;
    if (!filled) ++malformed;
    contents.insert(report.alarm_content);
  }
  EXPECT_EQ(malformed, 0);
  for (int thread = 0; thread < kThreads; ++thread) {
    for (int report = 0; report < sent[thread]; ++report) {
      EXPECT_EQ(contents.count(FromUtf8(Content(thread, report))), 1u)
          << "report " << thread << "/" << report;
    }
  }
  // Every cycle wrote its policy and cleared it again, and nothing failed.
  const auto cycles_done = static_cast<size_t>(kCycles);
  EXPECT_EQ(host.recorder().CountMessage(WIDE("Policy content is writen to db succesful!")),
            cycles_done);
  EXPECT_EQ(host.recorder().CountMessage(WIDE("ClearTableData successful!")), cycles_done);
  for (const edr_test::HostLogLine& line : host.recorder().HostLines()) {
    EXPECT_NE(line.level, 0x80000u) << edr_test::ToUtf8(line.text);
  }
  std::cout << total << " hit reports from " << kThreads << " threads during " << kCycles
            << " policy cycles\n";
  plugin->Release();
}

// Reports from several threads while the host's thread makes whitelist objects and releases
// them again: a report reaches the host through a live object or is refused, never through
// one that is being destroyed (ThreadSanitizer and AddressSanitizer see such a read).
TEST(HitReportLoad, ReportsDuringReleasesReachALiveObjectOrAreRefused) {
  TestHost host;
  const TestHost::SendHitFn send = host.SendBlackAndWhiteLog();
  ASSERT_NE(send, nullptr);
  std::atomic<bool> releasing{true};
  std::atomic<int> delivered{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  senders.reserve(kThreads);
  for (int thread = 0; thread < kThreads; ++thread) {
    senders.emplace_back([&] {
      while (releasing.load()) {
        if (send(kPlcId, "title", "content") == 1) {
          ++delivered;
        } else {
          ++refused;
        }
      }
    });
  }
  for (int life = 0; life < kCycles * 20; ++life) {
    IFunPlugin* plugin = host.StartWhitelist();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->Release(), 0);
  }
  releasing = false;
  for (std::thread& sender : senders) sender.join();
  // Each report that was sent reached the host object once.
  EXPECT_EQ(host.recorder().HitReports().size(), static_cast<size_t>(delivered.load()));
  std::cout << delivered.load() << " reports delivered and " << refused.load() << " refused during "
            << kCycles * 20 << " object lives\n";
}

}  // namespace
}  // namespace edr_reliability
