// The host ends its process with the plug-in still loaded, as a framework that is shutting
// down does: the library's detach comes under the loader lock, after the host may have torn
// down what its main-bus call uses, so the plug-in must not call the host then. The case
// passes, prints its PASS line and exits; a detach line reaching the main-bus call after that
// prints a FAIL line, which the driver sees as the last one.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/main_bus.h"

bool RunExitCase() {
  BeginCase("exit");
  // Lives to the end of the process, with the library.
  static PluginLibrary library;
  static HitReceiver host;
  static TestPolicy policy;
  if (!library.Load()) return false;
  IEDRWhitelist* const plugin = StartPlugin(library, &host);
  if (plugin == nullptr) return false;
  const bool applied = HandleCode(plugin, kFunCodeOpen) && DeliverPolicy(plugin, policy, true) &&
                       ClosePolicy(plugin);
  CheckEqual(plugin->Release(), 0, "the final Release gives 0");
  RefuseDetachLines();
  return applied && FailedChecks() == 0;
}
