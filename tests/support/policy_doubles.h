// Small pieces that the policy tests and the fuzz targets share, header only so that the fuzz
// build needs nothing but the headers.
#ifndef EDR_TESTS_SUPPORT_POLICY_DOUBLES_H_
#define EDR_TESTS_SUPPORT_POLICY_DOUBLES_H_

#include <tinyxml.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/param/fun_param.h"
#include "interfaces/host_interfaces.h"
#include "plugin/policy/policy_lists.h"

namespace edr_test {

// A parameter whose XML text (what GetXmlText hands over) is `text`, and whose code, index,
// values and elements are those of `inner`: a host whose text and elements disagree, or
// whose text is empty.
class XmlTextParam : public IFunParam {
 public:
  XmlTextParam(FunParam* inner, std::string text) : inner_(inner), text_(std::move(text)) {}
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

// Every field has exactly the same code units (no case folding).
inline bool RecordsIdentical(const void* a, const void* b, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    if (FieldOf(a, layout.fields[i]).text() != FieldOf(b, layout.fields[i]).text()) return false;
  }
  return true;
}

// The same records in the same order in every list.
inline bool ListsIdentical(const PolicyLists& a, const PolicyLists& b) {
  bool identical = true;
  ForEachListPair(a, b, [&](int, const auto& list_a, const auto& list_b) {
    if (list_a.size() != list_b.size()) {
      identical = false;
      return;
    }
    for (size_t i = 0; i < list_a.size(); ++i) {
      using Item = typename std::decay_t<decltype(list_a)>::value_type::element_type;
      identical = identical && RecordsIdentical(list_a[i].get(), list_b[i].get(), Item::Layout());
    }
  });
  return identical;
}

// Every value of every record fits its field's width.
inline bool RecordsFitTheirWidths(const PolicyLists& lists) {
  bool fits = true;
  ForEachList(lists, [&](int, const auto& list) {
    for (const auto& record : list) {
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        const FieldSpec& field = layout.fields[i];
        if (FieldOf(record.get(), field).size() >= field.width) fits = false;
      }
    }
  });
  return fits;
}

// The deepest element nesting of what TinyXML built: every element it parsed, even one it
// gave up in, is linked into the tree, so this is how deep its parse went.
inline size_t XmlTreeDepth(const TiXmlNode& root) {
  size_t deepest = 0;
  std::vector<std::pair<const TiXmlNode*, size_t>> pending{{&root, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      if (child->ToElement() != nullptr) pending.emplace_back(child, depth + 1);
    }
  }
  return deepest;
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_POLICY_DOUBLES_H_
