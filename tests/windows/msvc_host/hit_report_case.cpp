// Hit reports from other modules, through the export: each one has the plug-in load the base
// library, build the report there and unload it again, many times in one process.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/process_figures.h"
#include "tests/windows/msvc_host/stopwatch.h"

bool RunHitReportCase(uint32_t reports) {
  BeginCase("hit-reports");
  PluginLibrary library;
  if (!library.Load()) return false;
  HitReceiver host;
  host.Expect(kTestPolicyId, kReportTitle, kReportContent, kTestFunIndex);
  TestPolicy policy;
  IEDRWhitelist* const plugin = StartPlugin(library, &host);
  if (plugin == nullptr) return false;
  // The report carries the function index of the delivered policy.
  if (!HandleCode(plugin, kFunCodeOpen) || !DeliverPolicy(plugin, policy, true)) return false;

  ProcessFigures early = {};
  ProcessFigures late = {};
  Stopwatch since_warm_up;
  for (uint32_t report = 1; report <= reports; ++report) {
    if (!SendTestReport(library, host)) {
      Line().Text("hit-reports: report ").Number(report).Text(" failed").Write();
      // Used-up slots or handles may be why: the figures are shown whatever they are.
      MeasureProcess(&late);
      PrintFigures("at the failure", late);
      return false;
    }
    if (report == kWarmUpCycles) {
      if (!Check(MeasureProcess(&early), "the process's figures can be measured")) return false;
      PrintFigures("after the warm-up reports", early);
      since_warm_up.Restart();
    }
  }
  PrintPace(reports - kWarmUpCycles, "reports after the warm-up", "report",
            since_warm_up.ElapsedMicroseconds());
  if (!Check(MeasureProcess(&late), "the process's figures can be measured")) return false;
  PrintFigures("at the end", late);
  CheckNoGrowth(early, late);
  CheckEqual(host.Matching(), reports, "every report reached the host object whole");

  ClosePolicy(plugin);
  CheckEqual(plugin->Release(), 0, "the final Release gives 0");
  library.Unload();
  return FailedChecks() == 0;
}
