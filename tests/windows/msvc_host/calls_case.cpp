// Every operation of both objects, called through the declared interfaces: the compiler
// chooses each slot by the Microsoft ABI, and each result shows that the slot holds the
// operation that the contract puts there.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/host_folder.h"
#include "tests/windows/msvc_host/host_steps.h"
#include "tests/windows/msvc_host/main_bus.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/wide_text.h"

namespace {

constexpr uint32_t kNoParamResult = 5;
constexpr uint32_t kOtherPluginId = 0x100402;

// The operations that both objects share, on a fresh object (count 1).
void CheckSharedOperations(IFunPlugin* object, const char* which) {
  Line().Text("calls: the shared operations of ").Text(which).Write();
  object->SetTag(0x1234);
  CheckEqual(object->GetTag(), 0x1234, "GetTag gives what SetTag set");
  CheckEqual(object->AddRef(), 2, "AddRef of a fresh object gives 2");
  object->FinalRelease();  // alone it destroys nothing: the next Release only counts down
  CheckEqual(object->Release(), 1, "Release after AddRef gives 1");
  CheckEqual(object->SpareOpA(), 0, "SpareOpA gives 0");
  CheckEqual(object->GetStatusWord(), 0, "GetStatusWord gives 0");
  CheckEqual(object->SpareOpB(1, 2, 3, 4), 0, "SpareOpB gives 0");
  object->SpareOpC(1, 2, 3, 4);
  object->SpareOpD(1, 2);
  int32_t out = 7;
  CheckEqual(object->SpareOpE(1, &out), 4, "SpareOpE gives 4");
  CheckEqual(out, 0, "SpareOpE writes 0");
  CheckEqual(object->SetHostObject(nullptr), 1, "SetHostObject(null) gives 1");
  CheckEqual(object->SpareOpF(1, 2, 3, 4, 5), 0, "SpareOpF gives 0");
}

// The rules' texts reached the plug-in only through the elements' GetAttribute and GetText.
void CheckLocalPolicyFile() {
  static char bytes[65536];
  uint32_t size = 0;
  if (!Check(ReadFileBesideHost(kTestPolicyFile, bytes, sizeof(bytes), &size),
             "the local policy file can be read")) {
    return;
  }
  for (const char* text : kTestRuleTexts) {
    if (!Check(BytesContain(bytes, size, text), "the local policy file holds every rule text")) {
      Line().Text("calls: missing from the local policy file: ").Text(text).Write();
    }
  }
}

void CheckQueryById(IEDRWhitelist* plugin) {
  void* same = nullptr;
  CheckEqual(plugin->QueryById(kWhitelistPluginId, &same), 0, "QueryById(0x100401) gives 0");
  Check(same == plugin, "QueryById(0x100401) gives the same object");
  CheckEqual(plugin->Release(), 1, "QueryById(0x100401) added one reference");
  void* const kept = &same;
  void* untouched = kept;
  CheckEqual(plugin->QueryById(kOtherPluginId, &untouched), 1, "QueryById(0x100402) gives 1");
  Check(untouched == kept, "QueryById(0x100402) leaves its out-pointer untouched");
}

// What a framework's `delete` of the object does: slot 15 with the flag that frees the
// memory. Until then the object is the instance through which hit reports reach the host.
void CheckDeletingDestructor(PluginLibrary& library, HitReceiver& host) {
  Line().Text("calls: the deleting destructor of a second whitelist object").Write();
  IEDRWhitelist* const second = library.CreateWhitelist();
  if (!Check(second != nullptr, "a second whitelist object")) return;
  CheckEqual(second->SetHostObject(&host), 0, "the second object takes the host object");
  // No policy came to this object: its reports carry the function index 0.
  host.Expect(kTestPolicyId, kReportTitle, kReportContent, 0);
  SendTestReport(library, host);
  Check(second->DeletingDestructor(kDeleteObjectMemory) == second,
        "the deleting destructor gives the object's address");
  CheckEqual(
      library.SendBlackAndWhiteLog(kReportPolicyIdUtf8, kReportTitleUtf8, kReportContentUtf8), 0,
      "no report reaches a host once the object is deleted");
}

}  // namespace

bool RunCallsCase() {
  BeginCase("calls");
  PluginLibrary library;
  if (!library.Load()) return false;
  HitReceiver host;
  host.Expect(kTestPolicyId, kReportTitle, kReportContent, kTestFunIndex);
  TestPolicy policy;

  IFunPlugin* const receiver = library.CreateMainBusReceiver();
  IEDRWhitelist* const plugin = library.CreateWhitelist();
  if (!Check(receiver != nullptr && plugin != nullptr, "CreateFunPlugin gives both objects")) {
    return false;
  }
  CheckSharedOperations(receiver, "the main-bus receiver");
  receiver->SetMainBusCall(&HostMainBusCall);
  HostParam open(kFunCodeOpen);
  CheckEqual(receiver->HandleFunCode(&open), 0, "the receiver's HandleFunCode gives 0");
  CheckEqual(BusMarkerCount(kOpenLine), 0, "the receiver handles no function code");

  CheckSharedOperations(plugin, "the whitelist object");
  // The plug-in's log reaches the host through the call that the receiver was given.
  CheckEqual(plugin->HandleFunCode(nullptr), kNoParamResult, "HandleFunCode(null) gives 5");
  CheckEqual(BusMarkerCount(kNoParamLine), 1, "HandleFunCode(null) says so on the main bus");
  CheckEqual(
      library.SendBlackAndWhiteLog(kReportPolicyIdUtf8, kReportTitleUtf8, kReportContentUtf8), 0,
      "SendBlackAndWhiteLog gives 0 while there is no host object");
  CheckEqual(plugin->SetHostObject(&host), 0, "SetHostObject takes the host object");

  Line().Text("calls: open, the policy, a hit report, close").Write();
  if (HandleCode(plugin, kFunCodeOpen) && DeliverPolicy(plugin, policy, true)) {
    CheckEqual(BusMarkerCount(kOpenLine), 1, "the open code is logged");
    CheckEqual(BusNotificationCount(), 1, "one list-update notification with the codes");
    CheckEqual(LastUpdateType(), L'3', "the notification says both kinds of list changed");
    CheckLocalPolicyFile();
    SendTestReport(library, host);
    ClosePolicy(plugin);
  }

  CheckQueryById(plugin);
  CheckEqual(plugin->Release(), 0, "the final Release gives 0");
  CheckDeletingDestructor(library, host);
  // The one failure line is that of HandleFunCode(null).
  if (!CheckEqual(BusFailureLineCount(), 1, "no other line at the failure level")) {
    PrintLastFailureLine();
  }
  library.Unload();
  return FailedChecks() == 0;
}
