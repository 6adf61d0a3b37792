// Generated policies for the apply benchmark: the same rules as a host's policy XML text and
// as the plug-in's records, so that the plug-in and the floor work on identical data.
#ifndef EDR_BENCH_POLICY_GEN_H_
#define EDR_BENCH_POLICY_GEN_H_

#include <array>
#include <string>
#include <vector>

#include "plugin/policy/policy_lists.h"
#include "tests/support/crafted_dns_rules.h"

namespace edr_bench {

// One benchmarked policy: how many rules each of the eight lists holds, how long the
// ProcAssociateNames of the IP and registry rules are, and what the DNS rules hold.
struct PolicyShape {
  std::string label;  // "10000", "ip1000": the key part in bench.json
  std::array<int, kListCount> counts{};
  size_t associate_names_length = 0;  // 0: a short list of a few names
  // Empty: named hosts. Else the DnsType and DnsName of each DNS white rule.
  std::vector<edr_test::DnsRule> dns_rules;
  int total() const;
};

// "1000", "10000", "100000": mixed rules over the eight lists, half of them process rules and
// a quarter black. "ip1000" (any count after "ip"): IP rules only, three quarters white,
// whose ProcAssociateNames hold 20,000 characters. "crafted10000": DNS white rules only,
// crafted to collide in the unkeyed record hash of old (an 8-digit DnsType and 4 solved
// characters of DnsName each); "dns10000": the same rules with 4 random characters of the
// same kind in DnsName. False for a label of no such form.
bool ShapeFromLabel(const std::string& label, PolicyShape* shape);

enum class Variant {
  kOriginal,   // the policy as first delivered
  kReordered,  // the same rules, each list in another order
  kChanged,    // the first rule of every list has one value changed
};

constexpr char kPlcId[] = "bench";

// The policy's XML text as the management side delivers it: root "policy" with the plcId, one
// enabled element per non-empty list, one item per rule.
std::string PolicyXml(const PolicyShape& shape, Variant variant);

// The same rules as the intake would make them, plcId included, in the original order (a
// reordered variant gives the original records).
void PolicyRecords(const PolicyShape& shape, Variant variant, PolicyLists* lists);

}  // namespace edr_bench

#endif  // EDR_BENCH_POLICY_GEN_H_
