#include "bench/minimal_intake.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/policy/policy_lists.h"
#include "plugin/policy/policy_names.h"
#include "plugin/policy/records.h"

namespace edr_bench {
namespace {

constexpr uint32_t kFirstTextBytes = 81920;
constexpr uint32_t kValueChars = 10240;

// The plcId's value in the root's start tag, as UTF-8 bytes: what the host's text gives it.
// The buffers are not filled first: the host writes the text and its terminator (or, when the
// buffer is too small, an empty text).
std::string RootPlcId(IFunParam* param) {
  std::unique_ptr<char[]> text(new char[kFirstTextBytes]);
  text[0] = 0;
  uint32_t length = kFirstTextBytes;
  param->GetXmlText(text.get(), &length, 1);
  if (length > kFirstTextBytes) {
    text.reset(new char[length]);
    text[0] = 0;
    param->GetXmlText(text.get(), &length, 1);
  }
  const char* const start = std::strchr(text.get(), '<');
  const char* const tag_end = start == nullptr ? nullptr : std::strchr(start, '>');
  if (tag_end == nullptr) return std::string();
  const std::string tag(start, tag_end);
  const size_t value = tag.find("plcId=\"");
  if (value == std::string::npos) return std::string();
  const size_t end = tag.find('"', value + 7);
  return tag.substr(value + 7, end - value - 7);
}

enum class Source { kAttribute, kPolicyId, kItemText };

struct ListFields {
  const RecordLayout* layout = nullptr;
  WideString kind;
  std::vector<Source> sources;
};

}  // namespace

size_t MinimalIntake(IFunParam* param, RuleBlocks* blocks) {
  const std::string plcId_bytes = RootPlcId(param);
  const WideString plcId(plcId_bytes.begin(), plcId_bytes.end());
  IParamElement* element = param->GetFirstParamElement(1);
  if (element == nullptr) return 0;
  std::vector<WCHAR> unused(260);
  uint32_t unused_length = 260;
  param->GetParam(WIDE("plcId"), unused.data(), &unused_length, 1);
  uint16_t index = 0;
  param->GetFunIndex(&index);

  ListFields lists[8];
  PolicyLists kinds;
  ForEachList(kinds, [&](int list_index, auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    lists[list_index].layout = &Item::Layout();
    lists[list_index].kind = ListKindText(list_index);
    for (size_t f = 0; f < Item::Layout().field_count; ++f) {
      const char* const name = Item::Layout().fields[f].name;
      lists[list_index].sources.push_back(std::strcmp(name, kPolicyIdField) == 0 ? Source::kPolicyId
                                          : std::strcmp(name, kAlarmContentField) == 0
                                              ? Source::kItemText
                                              : Source::kAttribute);
    }
  });
  std::vector<WCHAR> room(size_t{kValueChars} * 4);
  WCHAR attribute[64];
  for (; element != nullptr; element = element->NextSibling()) {
    IParamElement* const first = element->FirstChild();
    if (first == nullptr) continue;
    WideString white, black, state;
    for (WideString* value : {&white, &black, &state}) {
      const WCHAR* name = value == &white   ? kWhiteListTypeAttribute
                          : value == &black ? kBlackListTypeAttribute
                                            : kStateAttribute;
      uint32_t length = 64;
      attribute[0] = 0;
      if (element->GetAttribute(name, attribute, &length)) value->assign(attribute, length);
    }
    if (state != WIDE("enabled")) continue;
    for (int list_index = 0; list_index < 8; ++list_index) {
      const ListFields& list = lists[list_index];
      if ((IsBlackList(list_index) ? black : white) != list.kind) continue;
      for (IParamElement* item = first; item != nullptr; item = item->NextSibling()) {
        size_t used = 0;
        for (size_t f = 0; f < list.layout->field_count; ++f) {
          const FieldSpec& field = list.layout->fields[f];
          if (used + kValueChars > room.size()) room.resize(2 * (used + kValueChars));
          WCHAR* const at = room.data() + used;
          uint32_t length = kValueChars;
          if (list.sources[f] == Source::kPolicyId) {
            std::memcpy(at, plcId.c_str(), (plcId.size() + 1) * sizeof(WCHAR));
            length = static_cast<uint32_t>(plcId.size());
          } else if (list.sources[f] == Source::kItemText) {
            IParamElement* const text = item->FirstChild();
            length = 0;
            if (text != nullptr) {
              length = static_cast<uint32_t>(field.width);
              text->GetText(at, &length);
            }
          } else if (!item->GetAttribute(field.wide_name, at, &length)) {
            length = 0;
          }
          used += length + 1;
        }
        std::unique_ptr<WCHAR[]> block(new WCHAR[used]);
        std::memcpy(block.get(), room.data(), used * sizeof(WCHAR));
        blocks->push_back(std::move(block));
      }
    }
  }
  return blocks->size();
}

}  // namespace edr_bench
