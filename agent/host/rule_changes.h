// The rules a dry run tells of, as the report shows them, and what a policy adds to and
// removes from each list against the local policy file that the agent folder holds.
#ifndef EDR_AGENT_HOST_RULE_CHANGES_H_
#define EDR_AGENT_HOST_RULE_CHANGES_H_

#include <string>
#include <utility>
#include <vector>

constexpr int kRuleListCount = 8;

// A rule as the report shows it: its fields that hold a value, as XML attributes
// (Name="a.exe" Md5="..."), in their order. PolicyId is left out: the plug-in gives every rule
// its policy's plcId, whatever an item says.
std::string RuleText(const std::vector<std::pair<std::string, std::string>>& fields);

// The rules of a local policy file per list index (white lists 0-3 by kind, black lists 4-7),
// in the file's order; an item of no list's kind is left out. False, with no rules, when the
// bytes cannot be read as the file's XML.
bool ReadLocalFileRules(const std::string& bytes,
                        std::vector<std::string> (&rules)[kRuleListCount]);

struct RuleChanges {
  std::vector<std::string> added;    // in `after`'s order
  std::vector<std::string> removed;  // in `before`'s order
};

// The rules of `after` that `before` does not hold, and those of `before` that `after` does
// not; a rule that stands twice counts twice.
RuleChanges CompareRules(const std::vector<std::string>& before,
                         const std::vector<std::string>& after);

#endif  // EDR_AGENT_HOST_RULE_CHANGES_H_
