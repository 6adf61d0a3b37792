// Policies of any size for the reliability tests: XML as the management side delivers it,
// with rules spread evenly over the eight lists, and what the store must hold for them.
#ifndef EDR_TESTS_RELIABILITY_LARGE_POLICY_H_
#define EDR_TESTS_RELIABILITY_LARGE_POLICY_H_

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace edr_reliability {

// Per policy table, in list-index order (white process, IP, registry, DNS, then black).
using TableCounts = std::array<long long, 8>;

TableCounts operator+(const TableCounts& a, const TableCounts& b);
std::string Describe(const TableCounts& counts);

struct PolicyShape {
  std::string plcId;
  std::string generation;  // part of every rule's key: two generations share no rule
  int rules;               // in all eight lists together
};

// The policy's XML text. Every rule has a key unique within the policy (the process name,
// the address, the registry key or the DNS name of its list) and values that the store must
// quote and the file must escape: a single quote, '&', '<' and Chinese text.
std::string PolicyXml(const PolicyShape& shape);

// The rules of each list.
TableCounts RulesPerTable(const PolicyShape& shape);

// The store column that holds a rule's key, per policy table.
extern const std::array<const char*, 8> kKeyColumns;

// The keys of the rules of one list, in order.
std::vector<std::string> RuleKeys(const PolicyShape& shape, size_t list_index);

}  // namespace edr_reliability

#endif  // EDR_TESTS_RELIABILITY_LARGE_POLICY_H_
