// The records' hash: equal records hash alike, ASCII case folded as ItemsEqual folds it;
// rules made to collide in the unkeyed mix of old hash apart; and the hash's key.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>

#include "platform/platform_testing.h"
#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/policy/record_hash_key.h"
#include "plugin/policy/records.h"
#include "tests/support/crafted_dns_rules.h"
#include "tests/support/log_capture.h"

namespace {

// `length` units that mix ASCII letters of both cases with the units beside the letters
// ('@', '[', '`', '{') and letters beyond ASCII; swapped, each ASCII letter in the other case.
WideString MixedCase(size_t length, bool swapped) {
  static const WideString kUnits = WIDE("aZ@mQ[x\u00c9`K{\u00e9b\u4e2dY");
  WideString text;
  for (size_t i = 0; i < length; ++i) {
    WCHAR unit = kUnits[i % kUnits.size()];
    const bool lower = unit >= WIDE('a') && unit <= WIDE('z');
    const bool upper = unit >= WIDE('A') && unit <= WIDE('Z');
    if (swapped && (lower || upper)) unit = static_cast<WCHAR>(unit ^ 0x20);
    text.push_back(unit);
  }
  return text;
}

TEST(RecordHash, EqualRecordsHashAlikeWhateverTheirAsciiCase) {
  PolicyLists lists;
  ForEachList(lists, [](int, auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    const RecordLayout& layout = Item::Layout();
    // Lengths that end in the first word, on a word's end and inside the next.
    for (size_t length = 0; length < 12; ++length) {
      auto a = NewItem<Item>();
      auto b = NewItem<Item>();
      for (size_t i = 0; i < layout.field_count; ++i) {
        FieldOf(a.get(), layout.fields[i]).Assign(MixedCase(length + i, false));
        FieldOf(b.get(), layout.fields[i]).Assign(MixedCase(length + i, true));
      }
      ASSERT_TRUE(ItemsEqual(*a, *b));
      EXPECT_EQ(ItemHash(*a), ItemHash(*b)) << layout.fields[0].name << ", length " << length;
    }
  });
}

TEST(RecordHash, TheSameTextSplitOtherwiseOverTheFieldsHashesOtherwise) {
  const WideString text = WIDE("abcdefghij");
  std::set<size_t> hashes;
  for (size_t split = 0; split <= text.size(); ++split) {
    auto item = NewItem<ProcessWhiteItem>();
    item->Name.Assign(text.substr(0, split));
    item->PrimaryFileName.Assign(text.substr(split));
    hashes.insert(ItemHash(*item));
  }
  EXPECT_EQ(hashes.size(), text.size() + 1);
}

// Rules whose names were solved so that the old mix gives all of them one value: delivered
// again in another order, each would have walked the one cluster they make in change
// detection's table. Keyed, they share hashes no more than any rules do.
TEST(RecordHash, RulesCraftedToCollideInTheOldMixHashApart) {
  constexpr size_t kRules = 64;
  const std::vector<edr_test::DnsRule> rules = edr_test::CraftedDnsRules(kRules);
  ASSERT_EQ(rules.size(), kRules);
  std::set<uint64_t> old_values;
  std::set<size_t> hashes;
  for (const edr_test::DnsRule& rule : rules) {
    auto item = NewItem<DnsWhiteItem>();
    item->DnsType.Assign(rule.type);
    item->DnsName.Assign(rule.name);
    item->PolicyId.Assign(WIDE("policy-1"));
    old_values.insert(edr_test::OldRecordMix(item.get(), DnsWhiteItem::Layout()));
    hashes.insert(ItemHash(*item));
  }
  EXPECT_EQ(old_values.size(), 1u);  // what they were made for
  // Two of 64 random hashes of 32 bits are the same once in two million runs: one is let be.
  EXPECT_GE(hashes.size(), kRules - 1);
}

bool SameKey(const SipKey& a, const SipKey& b) { return a.k0 == b.k0 && a.k1 == b.k1; }

TEST(RecordHashKey, EveryDrawIsAnotherKey) {
  edr_test::LogCapture log;
  const SipKey first = DrawRecordHashKey();
  EXPECT_FALSE(SameKey(first, DrawRecordHashKey()));
  EXPECT_FALSE(SameKey(first, RecordHashKey()));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(RecordHashKey, WithoutTheSystemsRandomnessAnotherKeyStillAndALineSaysSo) {
  edr_test::LogCapture log;
  FailRandomForTesting(2);
  const SipKey first = DrawRecordHashKey();
  const SipKey second = DrawRecordHashKey();
  EXPECT_FALSE(SameKey(first, second));
  EXPECT_FALSE(SameKey(first, SipKey{0, 0}));
  EXPECT_EQ(log.Count(kLogFailure,
                      WIDE("The system gave no random key for change detection's hash; a key from ")
                          WIDE("the clocks and the process's addresses stands in!")),
            2u);
  DrawRecordHashKey();
  EXPECT_EQ(log.Lines().size(), 2u);
}

}  // namespace
