// The intake on arbitrary policy XML: the bytes are both the parameter's XML text, as the
// host hands it over, and (when the host's own parser takes them) the source of its
// elements. Whatever the text, the received lists hold only records that fit, and a refused
// policy changes nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/param/fun_param.h"
#include "plugin/policy/policy_intake.h"

namespace {

// The host's XML text is the raw bytes; the elements are those of `inner`.
class RawTextParam : public IFunParam {
 public:
  RawTextParam(FunParam* inner, std::string text) : inner_(inner), text_(std::move(text)) {}
  void Release() override {}
  void GetXmlText(char* buffer, uint32_t* length, int32_t) override {
    const uint32_t needed = static_cast<uint32_t>(text_.size()) + 1;
    if (*length >= needed) {
      std::memcpy(buffer, text_.c_str(), needed);
    } else if (*length > 0) {
      buffer[0] = 0;
    }
    *length = needed;
  }
  IParamElement* GetFirstParamElement(int32_t flag) override {
    return inner_->GetFirstParamElement(flag);
  }
  BOOL GetFunCode(uint32_t* code) override { return inner_->GetFunCode(code); }
  void SetFunCode(uint32_t code) override { inner_->SetFunCode(code); }
  BOOL GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t flag) override {
    return inner_->GetParam(name, buffer, length, flag);
  }
  void SetParam(const WCHAR* name, const WCHAR* value, int32_t flag) override {
    inner_->SetParam(name, value, flag);
  }
  BOOL GetFunIndex(uint16_t* index) override { return inner_->GetFunIndex(index); }
  void SetFunIndex(uint16_t index) override { inner_->SetFunIndex(index); }

 private:
  FunParam* inner_;
  std::string text_;
};

bool Fits(const PolicyLists& lists) {
  bool fits = true;
  ForEachList(lists, [&](int, const auto& list) {
    for (const auto& record : list) {
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        if (FieldOf(record.get(), layout.fields[i]).size() >= layout.fields[i].width) fits = false;
      }
    }
  });
  return fits;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  FunParamPtr parsed(FunParam::FromXml(text, &error));
  FunParamPtr empty(FunParam::Create());
  FunParam* const inner = parsed ? parsed.get() : empty.get();
  inner->SetFunIndex(1);
  RawTextParam param(inner, text);

  WideString plcId = WIDE("earlier");
  uint16_t index = 0;
  PolicyLists received;
  received.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  const DnsWhiteItem* const earlier = received.dnsWhite[0].get();
  const IntakeResult result =
      ReadPolicyParam(&param, PolicyIntakeTarget{&plcId, &index, &received});
  if (!Fits(received)) std::abort();
  if (result == IntakeResult::kRefused &&
      (plcId != WIDE("earlier") || index != 0 || received.dnsWhite.size() != 1 ||
       received.dnsWhite[0].get() != earlier)) {
    std::abort();
  }
  if (result == IntakeResult::kRead && !IsUsablePolicyId(plcId)) std::abort();
  return 0;
}
