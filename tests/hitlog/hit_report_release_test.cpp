// Hit reports against the final Release of the whitelist object: a framework may delete its
// host object as soon as Release has returned, so from then on no report may be inside that
// host object or enter it. Also when the host releases the object from inside a report's own
// call, on the reporting thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <thread>
#include <vector>

#include "agent/param/host_object_base.h"
#include "tests/support/test_host.h"

namespace edr_test {
namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kLives = 100;
#else
constexpr int kLives = 300;
#endif
constexpr int kSenders = 4;
// Reports that reach an object's host object before the object is released, one of them still
// inside it, so that reports are under way at the release.
constexpr int kEntriesBeforeRelease = 8;
// How long a report stays inside the host object: long enough that a release which does not
// wait for it returns while it is there (the figures of the test do not depend on it).
constexpr std::chrono::milliseconds kTimeInside{1};

// A host object that tells whether a report was inside it or came in after the final Release
// of the plug-in object it was given had returned. It outlives every report, so a late one is
// counted rather than a crash.
class WatchedHostObject : public HostObjectBase {
 public:
  int32_t HandleFunCode(IFunParam*) override {
    inside_.fetch_add(1);
    if (released_.load()) late_entries_.fetch_add(1);
    entries_.fetch_add(1);
    std::this_thread::sleep_for(kTimeInside);
    inside_.fetch_sub(1);
    return 0;
  }

  int entries() const { return entries_.load(); }
  bool entered() const { return inside_.load() != 0; }
  int late_entries() const { return late_entries_.load(); }
  // Called once the final Release has returned; the reports still inside at that moment.
  int MarkReleased() {
    released_.store(true);
    return inside_.load();
  }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> entries_{0};
  std::atomic<int> late_entries_{0};
  std::atomic<bool> released_{false};
};

TEST(HitReportRelease, NoReportIsInsideOrEntersTheHostObjectOnceTheFinalReleaseReturned) {
  TestHost host;
  IFunPlugin* const receiver = host.CreateFunPlugin(kMainBusReceiverId);
  ASSERT_NE(receiver, nullptr);
  receiver->SetMainBusCall(&HostMainBusCall);
  const TestHost::SendHitFn send = host.SendBlackAndWhiteLog();
  ASSERT_NE(send, nullptr);

  std::deque<WatchedHostObject> host_objects;  // one per object life; never moved
  std::atomic<bool> sending{true};
  std::vector<std::thread> senders;
  senders.reserve(kSenders);
  for (int thread = 0; thread < kSenders; ++thread) {
    senders.emplace_back([&] {
      while (sending.load()) send("p", "title", "content");
    });
  }
  int inside_at_return = 0;
  int lives_with_one_inside = 0;
  for (int life = 0; life < kLives; ++life) {
    WatchedHostObject& host_object = host_objects.emplace_back();
    IFunPlugin* const plugin = host.CreateFunPlugin(kWhitelistPluginId);
    ASSERT_NE(plugin, nullptr);
    plugin->SetHostObject(&host_object);
    while (host_object.entries() < kEntriesBeforeRelease || !host_object.entered()) {
      std::this_thread::yield();
    }
    EXPECT_EQ(plugin->Release(), 0);
    const int inside = host_object.MarkReleased();
    inside_at_return += inside;
    lives_with_one_inside += inside != 0 ? 1 : 0;
  }
  sending = false;
  for (std::thread& sender : senders) sender.join();

  int late_entries = 0;
  int lives_with_late_entries = 0;
  for (const WatchedHostObject& host_object : host_objects) {
    late_entries += host_object.late_entries();
    lives_with_late_entries += host_object.late_entries() != 0 ? 1 : 0;
  }
  std::cout << kLives << " object lives, " << kSenders << " threads reporting: " << inside_at_return
            << " reports inside the host object when the final Release returned (in "
            << lives_with_one_inside << " lives), " << late_entries << " entered it later (in "
            << lives_with_late_entries << " lives)\n";
  EXPECT_EQ(inside_at_return, 0);
  EXPECT_EQ(late_entries, 0);
}

// The host's log, recorded as the test host records it, that sends a report from inside each
// line while it is armed: a framework whose log callback reports what it logs.
class ReportingLog : public HostEvents {
 public:
  explicit ReportingLog(TestHost::SendHitFn send) : send_(send) { SetHostEvents(this); }
  ~ReportingLog() override { SetHostEvents(&HostRecorder::Get()); }
  ReportingLog(const ReportingLog&) = delete;
  ReportingLog& operator=(const ReportingLog&) = delete;

  bool WantsLine(uint32_t module, uint32_t level) override {
    return HostRecorder::Get().WantsLine(module, level);
  }
  void LogLine(const HostLogLine& line) override {
    HostRecorder::Get().LogLine(line);
    if (armed) results.push_back(send_("p", "from the log", "content"));
  }
  int Notify(const HostNotification& notification) override {
    return HostRecorder::Get().Notify(notification);
  }
  void Hit(const HostHitReport& report) override { HostRecorder::Get().Hit(report); }

  bool armed = false;
  // What each report sent from the log gave.
  std::vector<int> results;

 private:
  const TestHost::SendHitFn send_;
};

// A host object that, inside its first report, sends a report of its own, gives the plug-in
// object its final Release with the log armed, and sends another report.
class ReleasingHostObject : public HostObjectBase {
 public:
  ReleasingHostObject(TestHost::SendHitFn send, ReportingLog* log) : send_(send), log_(log) {}

  int32_t HandleFunCode(IFunParam*) override {
    ++entries;
    if (plugin == nullptr) return 0;
    IFunPlugin* const releasing = plugin;
    plugin = nullptr;
    before = send_("p", "before the release", "content");
    log_->armed = true;
    release_result = releasing->Release();
    log_->armed = false;
    after = send_("p", "after the release", "content");
    return 0;
  }

  IFunPlugin* plugin = nullptr;  // released at the first report
  int entries = 0;
  int before = -1;
  int32_t release_result = -1;
  int after = -1;

 private:
  const TestHost::SendHitFn send_;
  ReportingLog* const log_;
};

// The release cannot wait for the report whose call of the host object it is inside: it lets
// that report go on without the object, says so in the log, and a report that the host's log
// sends from inside the release on that thread is refused with 0 and a line (the refusal's own
// line, back in the log, sends one more, refused without a further line).
TEST(HitReportRelease, ReleasedInsideItsOwnReportGoesOnAndRefusesReportsOfTheRelease) {
  TestHost host;
  const TestHost::SendHitFn send = host.SendBlackAndWhiteLog();
  ASSERT_NE(send, nullptr);
  ReportingLog log(send);
  ReleasingHostObject host_object(send, &log);
  IFunPlugin* const plugin = host.StartWhitelist();
  ASSERT_NE(plugin, nullptr);
  plugin->SetHostObject(&host_object);
  host_object.plugin = plugin;

  EXPECT_EQ(send("p", "released inside", "content"), 1);
  EXPECT_EQ(host_object.before, 1);
  EXPECT_EQ(host_object.entries, 2);
  EXPECT_EQ(host_object.release_result, 0);
  EXPECT_EQ(host_object.after, 0);
  EXPECT_EQ(log.results, (std::vector<int>{0, 0}));
  EXPECT_EQ(host.recorder().CountMessage(WIDE("The plug-in object is released inside a hit "
                                              "report's call of its host object; that report "
                                              "is not waited for.")),
            1u);
  const WideString refusal =
      WIDE("A hit report sent while the plug-in object is being released is refused!");
  EXPECT_EQ(host.recorder().CountMessage(refusal), 1u);
  int refusal_lines = 0;
  for (const HostLogLine& line : host.recorder().HostLines()) {
    if (line.text == WIDE("EDRWhitelist:") + refusal) {
      ++refusal_lines;
      EXPECT_EQ(line.level, 0x80000u);
    }
  }
  EXPECT_EQ(refusal_lines, 1);
}

}  // namespace
}  // namespace edr_test
