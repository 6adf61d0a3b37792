#include "plugin/shell/edr_whitelist.h"

#include "plugin/base/module_folder.h"
#include "plugin/base/plugin_log.h"
#include "plugin/change/current_policy_update.h"
#include "plugin/change/list_update_notification.h"
#include "plugin/localfile/local_policy_writer.h"
#include "plugin/store/policy_tables.h"

namespace {
// Held under its name for as long as the object lives, so that other components can tell
// that the plug-in is there; the plug-in itself never signals or waits on it.
const WCHAR kExecPolicyEventName[] = WIDE("edr_whitelit_exec_policy");
}  // namespace

CEDRWhitelist::CEDRWhitelist() {
  pluginFolder_ = GetModuleFolder();
  PluginLog(pluginFolder_, kLogProgress);
  execPolicyEvent_ = CreateEventW(nullptr, TRUE, FALSE, kExecPolicyEventName);
  changeFlags_ = ChangeFlags();
  SetWhitelistInstance(this);
}

CEDRWhitelist::~CEDRWhitelist() {
  // First no hit report can reach this object any more, and none of another thread is still
  // inside its host object, which a framework may delete once the final Release has
  // returned; another object made since then may be the instance now: it stays.
  const InstanceRelease release(this);
  if (release.LetGoHolds() != 0) {
    PluginLog(WIDE("The plug-in object is released inside a hit report's call of its host "
                   "object; that report is not waited for."),
              kLogProgress);
  }
  // A run still under way uses the lists: let it end first.
  WaitForRunToEnd();
  if (execPolicyEvent_ != nullptr) {
    CloseHandle(execPolicyEvent_);
    execPolicyEvent_ = nullptr;
  }
  ClearLists();
}

void* CEDRWhitelist::DeletingDestructor(uint32_t flags) {
  if ((flags & kDeleteObjectMemory) != 0) {
    delete this;
  } else {
    this->~CEDRWhitelist();
  }
  return this;
}

int32_t CEDRWhitelist::QueryById(uint32_t id, void** out) {
  if (id != kWhitelistPluginId) return 1;
  AddRef();
  *out = this;
  return 0;
}

bool CEDRWhitelist::WriteLocPlcXml(StagedFile* staged) {
  return ::WriteLocPlcXml(current_, localPolicyPath_, staged);
}

int32_t CEDRWhitelist::ClearTableData() { return ::ClearTableData(plcId_); }

bool CEDRWhitelist::DetectPolicyChange() {
  return ::DetectPolicyChange(current_, received_, &changeFlags_);
}

void CEDRWhitelist::UpdateCurrentPolicy() { ::UpdateCurrentPolicy(current_, received_); }

void CEDRWhitelist::NotifyListUpdate() { ::NotifyListUpdate(changeFlags_); }

void CEDRWhitelist::ClearLists() { ::ClearLists(current_, received_); }
