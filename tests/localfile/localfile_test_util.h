// Helpers of the local policy file tests: wide text of test values, and filling and reading
// record fields by layout entry.
#ifndef EDR_TESTS_LOCALFILE_LOCALFILE_TEST_UTIL_H_
#define EDR_TESTS_LOCALFILE_LOCALFILE_TEST_UTIL_H_

#include <string>

#include "plugin/policy/policy_lists.h"
#include "tests/support/policy_doubles.h"
#include "text/wide_string.h"

namespace localfile_test {

// ASCII text (paths, names) to wide, one character per byte.
WideString Wide(const std::string& ascii);
// Wide text for test messages: ASCII as it is, anything else as \uXXXX.
std::string Printable(const WideString& wide);

WideString FieldValue(const void* record, const FieldSpec& field);
// Sets a field; the value must fit (width - 1 characters at most).
void SetFieldValue(void* record, const FieldSpec& field, const WideString& value);
using edr_test::ListsIdentical;
using edr_test::RecordsIdentical;

// Appends a record with every field empty and returns it.
template <typename Item>
Item* AppendRecord(ItemList<Item>* list) {
  list->push_back(NewItem<Item>());
  return list->back().get();
}

// The writer's line once the file is saved.
inline const WideString kCompleted = WIDE("Local policy XML file save completion!");

// `count` process white rules whose Name is `name`; the rest of each record empty.
PolicyLists ProcessRules(const WideString& name, int count);

// "index:{Field=value,...}" for every record of every non-empty list, lists separated by one
// blank, empty fields left out: "3:{DnsName=a,ExtField1=x} 6:{...}". "" for no records.
std::string DescribeLists(const PolicyLists& lists);

}  // namespace localfile_test

#endif  // EDR_TESTS_LOCALFILE_LOCALFILE_TEST_UTIL_H_
