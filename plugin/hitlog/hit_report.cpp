#include "plugin/hitlog/hit_report.h"

#include <cstring>
#include <memory>
#include <string>

#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/process_values.h"
#include "plugin/hitlog/telm_module.h"
#include "text/text_convert.h"

namespace {

// The text must not be null, which SendHitReport checks beforehand.
WideString FromUtf8(const char* text) { return BytesToWide(std::string(text), CP_UTF8); }

// Each element is fetched and tested separately, so a missing one loses only its own value.
void FillReport(IFunParam* param, uint16_t fun_index, const WideString& plcId,
                const WideString& title, const WideString& content) {
  param->SetFunCode(kHitReportFunCode);
  if (IParamElement* element = param->GetFirstParamElement(0)) element->SetName(WIDE("param"));
  param->SetFunIndex(fun_index);
  param->SetParam(WIDE("plcId"), plcId.c_str(), 1);
  if (IParamElement* element = param->GetFirstParamElement(1)) {
    element->SetAttribute(WIDE("alarmTitle"), title.c_str());
  }
  if (IParamElement* element = param->GetFirstParamElement(1)) {
    element->SetAttribute(WIDE("alarmContent"), content.c_str());
  }
}

struct ParamRelease {
  void operator()(IFunParam* param) const { param->Release(); }
};
using ParamOwner = std::unique_ptr<IFunParam, ParamRelease>;

// A report that the releasing thread sends while its whitelist object is being released (the
// host's log callback, say, reporting a line of the release) would reach an object that is
// being destroyed: it is refused, with a line, since a caller may not look at the result. That
// line may bring the host's log back here on the same thread: a report so made is refused
// without a further line, or the two would call each other without end.
Status RefuseDuringRelease() {
  thread_local bool t_saying = false;
  if (t_saying) return Status::Refused(WIDE("the plug-in object is being released"));
  struct Saying {
    Saying() { t_saying = true; }
    ~Saying() { t_saying = false; }
    Saying(const Saying&) = delete;
    Saying& operator=(const Saying&) = delete;
  } const saying;
  PluginLog(WIDE("A hit report sent while the plug-in object is being released is refused!"),
            kLogFailure);
  return Status::Refused(WIDE("the plug-in object is being released"));
}

Status Send(const char* plcId, const char* alarmTitle, const char* alarmContent) {
  if (plcId == nullptr || alarmTitle == nullptr || alarmContent == nullptr) {
    return Status::Refused(WIDE("a text of the report is missing"));
  }
  // Held until the report has ended, the host's call included: the object's final Release
  // waits for it, and the host object is not called once that has returned.
  const ReportHold hold;
  if (!hold.held()) {
    if (InstanceRelease::UnderWayOnThisThread()) return RefuseDuringRelease();
    return Status::Unavailable(WIDE("there is no whitelist plug-in object"));
  }
  const ReportTarget& target = hold.target();
  if (target.host == nullptr) return Status::Unavailable(WIDE("the host gave no host object"));

  const WideString plcId_text = FromUtf8(plcId);
  const WideString title = FromUtf8(alarmTitle);
  const WideString content = FromUtf8(alarmContent);
  CTelmModule loader;
  // Released before the loader unloads the library that made it, also when the host throws.
  const ParamOwner param(static_cast<IFunParam*>(loader.CreateObject(kFunParamObjectId)));
  if (param != nullptr) FillReport(param.get(), target.fun_index, plcId_text, title, content);
  target.host->HandleFunCode(param.get());
  return Status::Ok();
}

}  // namespace

Status SendHitReport(const char* plcId, const char* alarmTitle, const char* alarmContent) noexcept {
  try {
    return Send(plcId, alarmTitle, alarmContent);
  } catch (...) {
    // Out of memory has no line: nothing reached the host, a line would need memory too, and
    // the host's log could bring it back here as another report.
    return CaughtFailureStatus(WIDE("A hit report"));
  }
}
