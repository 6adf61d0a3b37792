// The final Release right after a policy, and the unload at once: the object's end waits for
// the policy's worker, but the worker still returns through the plug-in's code after it has
// said so. Run on one CPU, the host's thread tends to unload the library in between.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/main_bus.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/process_figures.h"
#include "tests/windows/msvc_host/stopwatch.h"

bool RunUnloadRaceCase(uint32_t cycles) {
  BeginCase("unload-race");
  HitReceiver host;
  TestPolicy policy;
  const Stopwatch since_start;
  for (uint32_t cycle = 1; cycle <= cycles; ++cycle) {
    PluginLibrary library;
    if (!library.Load()) return false;
    IEDRWhitelist* const plugin = StartPlugin(library, &host);
    if (plugin == nullptr) return false;
    const bool delivered = HandleCode(plugin, kFunCodeOpen) && DeliverPolicy(plugin, policy, false);
    const bool released = CheckEqual(plugin->Release(), 0, "the final Release gives 0");
    // Without a close the first run stores the policy and the later ones find it unchanged;
    // either way the run has ended, and said so, when the final Release returns.
    const uint32_t ended = BusMarkerCount(kStoredLine) + BusMarkerCount(kUnchangedLine);
    const bool told = CheckEqual(ended, cycle, "the run ended before the final Release returned");
    if (!library.Unload() || !delivered || !released || !told) {
      Line().Text("unload-race: cycle ").Number(cycle).Text(" failed").Write();
      PrintLastFailureLine();
      return false;
    }
  }
  PrintPace(cycles, "cycles", "cycle", since_start.ElapsedMicroseconds());
  CheckEqual(BusMarkerCount(kStoredLine), 1, "only the first run stored the policy");
  return FailedChecks() == 0;
}
