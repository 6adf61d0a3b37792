// A policy on the host's thread, hit reports from four threads and the final Release on a
// fifth, as a framework may do it; and a framework may delete its host object as soon as
// Release has returned. So when it returns no report may be inside the host object, and none
// may enter it later. Each cycle's object gets a host object of its own, which outlives the
// case, so that a late report is counted rather than a crash.
#include "agent/param/host_object_base.h"
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/process_figures.h"
#include "tests/windows/msvc_host/stopwatch.h"

namespace {

constexpr uint32_t kReporters = 4;
// Reports that reach a cycle's host object before the release, one of them still inside it.
constexpr uint32_t kEntriesBeforeRelease = 4;
// How long every second report stays inside the host object, so that a release which does not
// wait for the call returns while it is there; the others leave at once, so that reports are
// also on their way in at the release.
constexpr DWORD kMillisecondsInside = 1;

uint32_t Load(const uint32_t* value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }
void Store(uint32_t* value, uint32_t to) { __atomic_store_n(value, to, __ATOMIC_SEQ_CST); }
void Add(uint32_t* value, uint32_t amount) { __atomic_fetch_add(value, amount, __ATOMIC_SEQ_CST); }
void Subtract(uint32_t* value, uint32_t amount) {
  __atomic_fetch_sub(value, amount, __ATOMIC_SEQ_CST);
}

// The host object of one cycle: counts the reports inside it and those that came in after
// the final Release of its plug-in object had returned.
class WatchedReceiver final : public HostObjectBase {
 public:
  constexpr WatchedReceiver() = default;

  uint32_t Entries() const { return Load(&entries_); }
  bool Entered() const { return Load(&inside_) != 0; }
  uint32_t LateEntries() const { return Load(&late_entries_); }
  // Called once the final Release has returned; the reports still inside at that moment.
  uint32_t MarkReleased() {
    Store(&released_, 1);
    return Load(&inside_);
  }

  int32_t HandleFunCode(IFunParam*) override {
    Add(&inside_, 1);
    if (Load(&released_) != 0) Add(&late_entries_, 1);
    if (__atomic_add_fetch(&entries_, 1, __ATOMIC_SEQ_CST) % 2 == 0) Sleep(kMillisecondsInside);
    Subtract(&inside_, 1);
    return 0;
  }

 private:
  uint32_t inside_ = 0;
  uint32_t entries_ = 0;
  uint32_t late_entries_ = 0;
  uint32_t released_ = 0;
};

struct Reporting {
  PluginLibrary* library;
  uint32_t stop;
};

// One per cycle. Constant-initialized, table pointers included, as the attribute makes sure:
// the host has no run-time to construct globals, and its stack probes no frame this large.
[[clang::require_constant_initialization]] WatchedReceiver g_hosts[kMaxReleaseRaceCycles];

DWORD WINAPI Reporter(void* argument) {
  Reporting* const reporting = static_cast<Reporting*>(argument);
  while (Load(&reporting->stop) == 0) {
    reporting->library->SendBlackAndWhiteLog(kReportPolicyIdUtf8, kReportTitleUtf8,
                                             kReportContentUtf8);
  }
  return 0;
}

// The fifth thread's part of a cycle: once reports are under way, the final Release.
struct ReleaseStep {
  IEDRWhitelist* plugin;
  WatchedReceiver* host;
  uint32_t count;   // what the final Release gave
  uint32_t inside;  // reports inside the host object when it had returned
};

DWORD WINAPI Releaser(void* argument) {
  ReleaseStep* const release = static_cast<ReleaseStep*>(argument);
  while (release->host->Entries() < kEntriesBeforeRelease || !release->host->Entered()) Sleep(0);
  release->count = static_cast<uint32_t>(release->plugin->Release());
  release->inside = release->host->MarkReleased();
  return 0;
}

bool Join(HANDLE thread) {
  const bool ended = Check(thread != nullptr, "CreateThread") &&
                     Check(WaitForSingleObject(thread, kInfinite) == 0, "the thread ends");
  if (thread != nullptr) CloseHandle(thread);
  return ended;
}

}  // namespace

bool RunReleaseRaceCase(uint32_t cycles) {
  BeginCase("release-race");
  if (!Check(cycles <= kMaxReleaseRaceCycles, "a count of cycles within the case's limit")) {
    return false;
  }
  PluginLibrary library;
  if (!library.Load()) return false;
  TestPolicy policy;
  Reporting reporting = {&library, 0};
  HANDLE reporters[kReporters] = {};
  for (HANDLE& reporter : reporters) {
    reporter = CreateThread(nullptr, 0, &Reporter, &reporting, 0, nullptr);
  }
  const Stopwatch since_start;
  uint32_t inside_at_return = 0;
  uint32_t cycles_with_one_inside = 0;
  bool ran = true;
  for (uint32_t cycle = 0; cycle < cycles && ran; ++cycle) {
    IEDRWhitelist* const plugin = StartPlugin(library, &g_hosts[cycle]);
    ran = plugin != nullptr && HandleCode(plugin, kFunCodeOpen) &&
          DeliverPolicy(plugin, policy, false);
    if (plugin == nullptr) break;
    ReleaseStep release = {plugin, &g_hosts[cycle], 0, 0};
    ran = Join(CreateThread(nullptr, 0, &Releaser, &release, 0, nullptr)) && ran;
    ran = CheckEqual(release.count, 0, "the final Release gives 0") && ran;
    inside_at_return += release.inside;
    cycles_with_one_inside += release.inside != 0 ? 1 : 0;
    if (!ran) Line().Text("release-race: cycle ").Number(cycle + 1).Text(" failed").Write();
  }
  Store(&reporting.stop, 1);
  for (HANDLE reporter : reporters) ran = Join(reporter) && ran;
  PrintPace(cycles, "cycles", "cycle", since_start.ElapsedMicroseconds());

  uint32_t entries = 0;
  uint32_t late_entries = 0;
  uint32_t cycles_with_late_entries = 0;
  for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
    entries += g_hosts[cycle].Entries();
    late_entries += g_hosts[cycle].LateEntries();
    cycles_with_late_entries += g_hosts[cycle].LateEntries() != 0 ? 1 : 0;
  }
  Line()
      .Text("release-race: ")
      .Number(entries)
      .Text(" reports from ")
      .Number(kReporters)
      .Text(" threads; ")
      .Number(inside_at_return)
      .Text(" inside the host object when the final Release returned (in ")
      .Number(cycles_with_one_inside)
      .Text(" cycles), ")
      .Number(late_entries)
      .Text(" entered it later (in ")
      .Number(cycles_with_late_entries)
      .Text(" cycles)")
      .Write();
  CheckEqual(inside_at_return, 0, "no report is inside the host object once Release returned");
  CheckEqual(late_entries, 0, "no report enters the host object once Release returned");
  library.Unload();
  return ran && FailedChecks() == 0;
}
