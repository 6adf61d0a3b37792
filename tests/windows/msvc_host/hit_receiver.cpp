/*
 * Compares each incoming report with the one that Expect stored and counts it as matching or
 * mismatching. HandleFunCode returns 0 either way, so a mismatch shows in the counters and the
 * last message, not in the result.
 */
#include "tests/windows/msvc_host/hit_receiver.h"

#include "tests/windows/msvc_host/wide_text.h"

namespace {

constexpr uint32_t kValueChars = 256;

// `length` carries the buffer's capacity in and the value's length out, so a wrong reported length
// fails even when the text is right.
bool AttributeIs(IParamElement* element, const WCHAR* name, const WCHAR* wanted) {
  WCHAR value[kValueChars];
  value[0] = 0;
  uint32_t length = kValueChars;
  return element->GetAttribute(name, value, &length) != 0 && length == WideLength(wanted) &&
         WideEqual(value, wanted);
}

}  // namespace

// Keeps the pointers without copying, so the texts must outlive the reports; the counters run on
// across calls.
void HitReceiver::Expect(const WCHAR* plcId, const WCHAR* title, const WCHAR* content,
                         uint16_t fun_index) {
  plcId_ = plcId;
  title_ = title;
  content_ = content;
  fun_index_ = fun_index;
}

int32_t HitReceiver::HandleFunCode(IFunParam* param) {
  const char* const mismatch = Mismatch(param);
  if (mismatch == nullptr) {
    ++matching_;
  } else {
    ++mismatching_;
    last_mismatch_ = mismatch;
  }
  return 0;
}

// The first difference ends the comparison, and each message is a literal, so the caller may keep
// the pointer.
const char* HitReceiver::Mismatch(IFunParam* param) const {
  if (param == nullptr) return "a hit report came without a parameter";
  uint32_t code = 0;
  if (param->GetFunCode(&code) == 0 || code != kHitReportFunCode) {
    return "a hit report's function code";
  }
  uint16_t fun_index = 0;
  if (param->GetFunIndex(&fun_index) == 0 || fun_index != fun_index_) {
    return "a hit report's function index";
  }
  WCHAR plcId[kValueChars];
  plcId[0] = 0;
  uint32_t length = kValueChars;
  if (param->GetParam(L"plcId", plcId, &length, 1) == 0 || !WideEqual(plcId, plcId_)) {
    return "a hit report's plcId";
  }
  IParamElement* const element = param->GetFirstParamElement(1);
  if (element == nullptr) return "a hit report without an element";
  if (!AttributeIs(element, L"alarmTitle", title_)) return "a hit report's alarmTitle";
  if (!AttributeIs(element, L"alarmContent", content_)) return "a hit report's alarmContent";
  return nullptr;
}
