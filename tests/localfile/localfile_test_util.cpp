#include "tests/localfile/localfile_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace localfile_test {

WideString Wide(const std::string& ascii) {
  WideString wide;
  for (const char c : ascii) wide += static_cast<WCHAR>(static_cast<unsigned char>(c));
  return wide;
}

std::string Printable(const WideString& wide) {
  std::string text;
  for (const WCHAR c : wide) {
    if (c >= 0x20 && c < 0x7f) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", static_cast<unsigned>(c));
      text += escaped;
    }
  }
  return text;
}

WideString FieldValue(const void* record, const FieldSpec& field) {
  return FieldOf(record, field).text();
}

void SetFieldValue(void* record, const FieldSpec& field, const WideString& value) {
  ASSERT_LT(value.size(), field.width) << field.name;
  FieldOf(record, field).Assign(value);
}

bool RecordsIdentical(const void* a, const void* b, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    if (FieldValue(a, layout.fields[i]) != FieldValue(b, layout.fields[i])) return false;
  }
  return true;
}

bool ListsIdentical(const PolicyLists& a, const PolicyLists& b) {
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

std::string DescribeLists(const PolicyLists& lists) {
  std::string description;
  ForEachList(lists, [&](int index, const auto& list) {
    if (list.empty()) return;
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    const RecordLayout& layout = Item::Layout();
    description += (description.empty() ? "" : " ") + std::to_string(index) + ":";
    for (const auto& record : list) {
      std::string fields;
      for (size_t i = 0; i < layout.field_count; ++i) {
        const WideString value = FieldValue(record.get(), layout.fields[i]);
        if (value.empty()) continue;
        fields += (fields.empty() ? "" : ",") + std::string(layout.fields[i].name) + "=" +
                  Printable(value);
      }
      description += "{" + fields + "}";
    }
  });
  return description;
}

}  // namespace localfile_test
