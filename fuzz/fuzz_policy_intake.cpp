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
#include "tests/support/policy_doubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  FunParamPtr parsed(FunParam::FromXml(text, &error));
  FunParamPtr empty(FunParam::Create());
  FunParam* const inner = parsed ? parsed.get() : empty.get();
  inner->SetFunIndex(1);
  // The host's XML text is the raw bytes; the elements are those the host parsed from them.
  edr_test::XmlTextParam param(inner, text);

  WideString plcId = WIDE("earlier");
  uint16_t index = 0;
  PolicyLists received;
  received.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  const DnsWhiteItem* const earlier = received.dnsWhite[0].get();
  const Status result = ReadPolicyParam(&param, PolicyIntakeTarget{&plcId, &index, &received});
  if (!edr_test::RecordsFitTheirWidths(received)) std::abort();
  if (result.code() == StatusCode::kRefused &&
      (plcId != WIDE("earlier") || index != 0 || received.dnsWhite.size() != 1 ||
       received.dnsWhite[0].get() != earlier)) {
    std::abort();
  }
  if (result.ok() && !IsUsablePolicyId(plcId)) std::abort();
  return 0;
}
