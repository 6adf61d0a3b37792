// The white-list and black-list policy plug-in object.
#ifndef EDR_PLUGIN_SHELL_EDR_WHITELIST_H_
#define EDR_PLUGIN_SHELL_EDR_WHITELIST_H_

#include <atomic>
#include <cstdint>

#include "interfaces/function_codes.h"
#include "plugin/base/process_values.h"
#include "plugin/change/change_detection.h"
#include "plugin/localfile/staged_file.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/shell/plugin_object_impl.h"
#include "text/wide_string.h"

// Results of HandleFunCode.
constexpr int32_t kFunCodeDone = 0;
constexpr int32_t kFunCodeRefused = 1;
constexpr int32_t kFunCodeNoParam = 5;

// One policy per open/close cycle: a policy starts a worker thread that compares, stores
// and announces it; the close waits for that run and undoes the policy. The host delivers
// function codes to one object one at a time; the run's state passes to the worker at its
// start and back through the close's wait, so no lock guards it.
// The newest object is the process's whitelist instance, through which the hit-log export
// reaches the host. Its IEDRWhitelist base comes first: a host sees that interface only.
// The destructor is no slot of its own: the host's table has the deleting destructor as one
// operation in the Microsoft compiler's form (see interfaces/host_interfaces.h), and nothing
// derives from this class.
class CEDRWhitelist final
    : public IFunPluginImpl<CEDRWhitelist, CQamObjectImpl<CEDRWhitelist, IEDRWhitelist>>,
      public WhitelistInstance {
 public:
  CEDRWhitelist();
  ~CEDRWhitelist();
  CEDRWhitelist(const CEDRWhitelist&) = delete;
  CEDRWhitelist& operator=(const CEDRWhitelist&) = delete;

  int32_t HandleFunCode(IFunParam* param) override;

  // The two operations after the host's fifteen, in this order.
  void* DeletingDestructor(uint32_t flags) override;
  int32_t QueryById(uint32_t id, void** out) override;

  // What the hit-log export reads, from any thread.
  IFunPlugin* ReportHost() const override { return HostObject(); }
  uint16_t ReportFunctionIndex() const override { return FunctionIndex(); }

  void OnLastRelease() { delete this; }

  // Called by the worker when its run has ended.
  void SignalRunEnd() { SetEvent(runEvent_); }

  // The function index of the last policy intake; read by the hit-log export.
  uint16_t FunctionIndex() const { return funIndex_.load(); }

  // The steps of a policy cycle, public for the worker and for tests.
  void BuildLocalPolicyPath();
  void ApplyPolicy();
  // Stages the local file for the current lists; the run moves it into place once the store
  // holds the same rules, so that the file never names a policy that the store lacks.
  bool WriteLocPlcXml(StagedFile* staged);
  int32_t ClearTableData();
  bool DetectPolicyChange();
  void UpdateCurrentPolicy();
  void NotifyListUpdate();
  void ClearLists();

 private:
  int32_t HandlePolicy(IFunParam* param);
  // The policy steps after the running flag is set: intake, local file, worker.
  int32_t StartPolicyRun(IFunParam* param);
  // Whether the lists of the local file at `path`, read for the delivery of `plcId`, are that
  // policy's: false, with a line, when they are another policy's.
  bool IsThisPolicysFile(const PolicyLists& file_lists, const WideString& plcId,
                         const WideString& path);
  void HandleClose();
  // The close's part under the store's lock: the local file made the close's marker, the
  // rows deleted, the change announced, the marker removed.
  void WithdrawPolicy();
  // Waits for the run of this cycle, if any, and closes its event: up to 10000 ms, and on
  // past them (with a line at kLogFailure) while the worker still runs.
  void WaitForRunToEnd();

  int32_t runningFlag_ = 0;
  WideString pluginFolder_;
  PolicyLists current_;
  PolicyLists received_;
  // The current lists are the received ones, record for record (the local file held exactly
  // the delivered lists): current_ then holds nothing, and each delivery's start gives it its
  // own lists again before the received ones are replaced.
  bool currentIsReceived_ = false;
  HANDLE execPolicyEvent_ = nullptr;
  HANDLE runEvent_ = nullptr;
  int64_t storeRowCounter_ = 0;
  WideString plcId_;
  ChangeFlags changeFlags_;
  std::atomic<uint16_t> funIndex_{0};
  WideString localPolicyPath_;
  // No file stood at the local policy path when the policy was delivered: one there at the
  // run's staging came since, maybe another policy's at a name taken for the same.
  bool placeWasFree_ = false;
};

// The thread function of a policy run; its argument is the plug-in object.
unsigned WINAPI PolicyWorker(void* object);

#endif  // EDR_PLUGIN_SHELL_EDR_WHITELIST_H_
