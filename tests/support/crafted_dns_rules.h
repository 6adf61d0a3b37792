// DNS rules made to collide in the unkeyed mix that the records were once hashed with: every
// step of that mix can be run backwards, so the last characters of a rule can be solved for
// whatever hash one wants. The tests and the benchmark use them to show what such rules cost
// change detection.
#ifndef EDR_TESTS_SUPPORT_CRAFTED_DNS_RULES_H_
#define EDR_TESTS_SUPPORT_CRAFTED_DNS_RULES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/policy/records.h"
#include "text/wide_string.h"

namespace edr_test {

struct DnsRule {
  WideString type;  // DnsType: 8 digits, another number for each rule
  WideString name;  // DnsName: 4 characters
};

// `count` different rules whose DnsType and DnsName take the old mix to one state, so that
// the records that hold them hash alike in it whatever their later fields hold. Each name's
// characters are plain name units (below).
std::vector<DnsRule> CraftedDnsRules(size_t count);

// A code unit that a crafted name may hold: no control character, blank, surrogate or
// non-character, and no ASCII capital (which the mix would have folded away). Such a unit
// goes through XML, the intake and the local file as it is.
bool IsPlainNameUnit(uint16_t unit);

// The old mix of a record, as it was: the value that equal records shared in it.
uint64_t OldRecordMix(const void* record, const RecordLayout& layout);

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_CRAFTED_DNS_RULES_H_
