// Every attribute name that the delivered policy and the local policy file know: the fields of
// the rule records, the kind attributes, state and the root's plcId. No element of either
// holds one of them twice, so no element of a file or policy that is not damaged holds more
// attributes than there are names here: kMaxXmlAttributes, which the XML texts are read
// within, is that number.
#ifndef EDR_PLUGIN_POLICY_KNOWN_ATTRIBUTE_NAMES_H_
#define EDR_PLUGIN_POLICY_KNOWN_ATTRIBUTE_NAMES_H_

#include <cstddef>

#include "plugin/policy/policy_fields.h"
#include "xml/xml_text.h"

namespace known_attribute_names {

#define EDR_FIELD_NAME(member, width, column) #member,
constexpr const char* kNames[] = {
    EDR_FIELDS_PROCESS_WHITE(EDR_FIELD_NAME) EDR_FIELDS_IP_WHITE(EDR_FIELD_NAME)
        EDR_FIELDS_REGKEY_WHITE(EDR_FIELD_NAME) EDR_FIELDS_DNS(EDR_FIELD_NAME)
            EDR_FIELDS_PROCESS_BLACK(EDR_FIELD_NAME) EDR_FIELDS_IP_BLACK(EDR_FIELD_NAME)
                EDR_FIELDS_REGKEY_BLACK(EDR_FIELD_NAME) "WhiteListType",
    "BlackListType", "state", "plcId"};
#undef EDR_FIELD_NAME

constexpr bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// The names above, each counted once.
constexpr size_t DistinctCount() {
  size_t count = 0;
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    bool earlier = false;
    for (size_t j = 0; j < i && !earlier; ++j) earlier = SameName(kNames[i], kNames[j]);
    if (!earlier) ++count;
  }
  return count;
}

static_assert(DistinctCount() == kMaxXmlAttributes,
              "kMaxXmlAttributes is the number of attribute names that the formats know");

}  // namespace known_attribute_names

#endif  // EDR_PLUGIN_POLICY_KNOWN_ATTRIBUTE_NAMES_H_
