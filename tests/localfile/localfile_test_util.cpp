/*
 * Fills and reads policy records through their layout tables, so that tests name a field by its
 * entry and not by a struct member. SetFieldValue and FieldValue both go through FieldOf.
 * ProcessRules builds lists with the first, and DescribeLists turns lists into one comparable line
 * with the second.
 */
#include "tests/localfile/localfile_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace localfile_test {

WideString Wide(const std::string& ascii) {
  WideString wide;
  // The step through unsigned char keeps a byte from 0x80 up from being sign-extended: 0xE9
  // becomes 0x00E9, not 0xFFE9.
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
  // The strict comparison leaves room for a terminator: a width of 8 takes 7 characters. A failed
  // assertion leaves only this function, and the caller goes on with the field unchanged.
  ASSERT_LT(value.size(), field.width) << field.name;
  FieldOf(record, field).Assign(value);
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
        if (!fields.empty()) fields += ',';
        fields.append(layout.fields[i].name).append("=").append(Printable(value));
      }
      description += "{" + fields + "}";
    }
  });
  return description;
}

PolicyLists ProcessRules(const WideString& name, int count) {
  PolicyLists lists;
  for (int i = 0; i < count; ++i) {
    SetFieldValue(AppendRecord(&lists.processWhite), *FindField(ProcessWhiteItem::Layout(), "Name"),
                  name);
  }
  return lists;
}

}  // namespace localfile_test
