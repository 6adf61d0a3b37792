/*
 * Converts the caller's three UTF-8 strings, fills a parameter object with them and passes it to
 * the host. The target is read before any conversion, so a report without a host ends early and
 * costs little.
 */
#include "plugin/hitlog/hit_report.h"

#include <cstring>
#include <string>

#include "common/text_convert.h"
#include "plugin/base/process_values.h"
#include "plugin/hitlog/telm_module.h"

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

}  // namespace

unsigned char SendHitReport(const char* plcId, const char* alarmTitle, const char* alarmContent) {
  if (plcId == nullptr || alarmTitle == nullptr || alarmContent == nullptr) return 0;
  // From here on only the host object is used, which outlives the plug-in object.
  ReportTarget target;
  // The values are copied out, so destroying the plug-in object never waits for the host call
  // below.
  if (!ReadReportTarget(&target) || target.host == nullptr) return 0;

  const WideString plcId_text = FromUtf8(plcId);
  const WideString title = FromUtf8(alarmTitle);
  const WideString content = FromUtf8(alarmContent);
  CTelmModule loader;
  IFunParam* param = static_cast<IFunParam*>(loader.CreateObject(kFunParamObjectId));
  if (param != nullptr) FillReport(param, target.fun_index, plcId_text, title, content);
  target.host->HandleFunCode(param);
  if (param != nullptr) param->Release();
  // Says that the host was called, even when no parameter object could be created.
  return 1;
}
