// The framework loads and unloads the plug-in as often as it likes: every cycle is a whole
// life, and nothing of the process may be used up by one.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/process_figures.h"
#include "tests/windows/msvc_host/stopwatch.h"

namespace {

bool OneLife(HitReceiver& host, TestPolicy& policy) {
  PluginLibrary library;
  if (!library.Load()) return false;
  IEDRWhitelist* const plugin = StartPlugin(library, &host);
  if (plugin == nullptr) return false;
  const bool ran = HandleCode(plugin, kFunCodeOpen) && DeliverPolicy(plugin, policy, true) &&
                   ClosePolicy(plugin);
  const bool released = CheckEqual(plugin->Release(), 0, "the final Release gives 0");
  return library.Unload() && ran && released;
}

}  // namespace

bool RunReloadCase(uint32_t cycles) {
  BeginCase("reload");
  HitReceiver host;
  TestPolicy policy;
  ProcessFigures early = {};
  ProcessFigures late = {};
  const Stopwatch since_start;
  Stopwatch since_warm_up;
  for (uint32_t cycle = 1; cycle <= cycles; ++cycle) {
    if (!OneLife(host, policy)) {
      Line().Text("reload: cycle ").Number(cycle).Text(" failed").Write();
      // Used-up slots or handles may be why: the figures are shown whatever they are.
      MeasureProcess(&late);
      PrintFigures("at the failure", late);
      return false;
    }
    if (cycle == kWarmUpCycles) {
      PrintPace(cycle, "cycles", "cycle", since_start.ElapsedMicroseconds());
      if (!Check(MeasureProcess(&early), "the process's figures can be measured")) return false;
      PrintFigures("after the warm-up cycles", early);
      since_warm_up.Restart();
    }
  }
  PrintPace(cycles - kWarmUpCycles, "cycles after the warm-up", "cycle",
            since_warm_up.ElapsedMicroseconds());
  if (!Check(MeasureProcess(&late), "the process's figures can be measured")) return false;
  PrintFigures("at the end", late);
  CheckNoGrowth(early, late);
  return FailedChecks() == 0;
}
