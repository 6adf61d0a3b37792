// Policy lists for the store's tests: every field of every record filled, distinct values.
#ifndef EDR_TESTS_STORE_POLICY_LISTS_MAKER_H_
#define EDR_TESTS_STORE_POLICY_LISTS_MAKER_H_

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "plugin/policy/policy_lists.h"
#include "text/text_convert.h"

namespace store_test {

// The fields that go into INTEGER columns.
inline bool IsNumberField(const char* name) {
  static const char* const kNumbers[] = {"IPv4IPv6", "ProcAssociateType", "Relations", "AppType",
                                         "DnsType",  "Disposal",          "Audit",     "Alarm"};
  for (const char* number : kNumbers) {
    if (std::strcmp(number, name) == 0) return true;
  }
  return false;
}

// The value of one field of one record: distinct for every list, record and field; a number
// where the column is INTEGER, else text with non-ASCII characters in it.
using ValueOf = std::function<std::string(int list, int record, size_t field, const FieldSpec&)>;

inline std::string DistinctValue(int list, int record, size_t field,
                                 const FieldSpec& layout_field) {
  if (IsNumberField(layout_field.name)) return std::to_string(list * 1000 + record * 100 + field);
  return std::string(layout_field.name) + "-" + std::to_string(list) + "-" +
         std::to_string(record) + "é中";
}

// `counts[i]` records in list i, every field filled by `value`.
inline PolicyLists MakeLists(const std::array<int, kListCount>& counts, const ValueOf& value) {
  PolicyLists lists;
  ForEachList(lists, [&](int index, auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    const RecordLayout& layout = Item::Layout();
    for (int r = 0; r < counts[index]; ++r) {
      auto item = NewItem<Item>();
      for (size_t f = 0; f < layout.field_count; ++f) {
        const WideString text = BytesToWide(value(index, r, f, layout.fields[f]), CP_UTF8);
        CopyWideToField(text, FieldOf(item.get(), layout.fields[f]), layout.fields[f].width);
      }
      list.push_back(std::move(item));
    }
  });
  return lists;
}

// The records per list of the tests' policy.
constexpr std::array<int, kListCount> kCounts = {3, 2, 2, 1, 2, 3, 1, 2};

}  // namespace store_test

#endif  // EDR_TESTS_STORE_POLICY_LISTS_MAKER_H_
