// The rule records: their layouts, InitItem, CopyItem, ItemsEqual and the field copies.
#include "plugin/policy/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "plugin/policy/policy_lists.h"

namespace {

using Text = WideString;

// Returns the text by value, so it stays valid when the record is changed or freed later.
Text Value(const void* record, const FieldSpec& field) { return FieldOf(record, field).text(); }

void SetValue(void* record, const FieldSpec& field, const Text& value) {
  // Strictly less, because the width counts the terminator: a field of width 10 takes at most 9
  // units. A failed ASSERT leaves only this helper; the test runs on with the field unassigned.
  ASSERT_LT(value.size(), field.width) << field.name;
  FieldOf(record, field).Assign(value);
}

template <typename Item>
void SetValue(Item* record, const char* name, const Text& value) {
  // A name that the layout lacks fails here, before the null result would be dereferenced.
  const FieldSpec* field = FindField(Item::Layout(), name);
  ASSERT_NE(field, nullptr) << name;
  SetValue(record, *field, value);
}

// A record with every field set to "v<position>".
template <typename Item>
std::unique_ptr<Item> FilledItem() {
  std::unique_ptr<Item> item = NewItem<Item>();
  const RecordLayout& layout = Item::Layout();
  for (size_t i = 0; i < layout.field_count; ++i) {
    Text value = WIDE("v");
    value.push_back(static_cast<WCHAR>(WIDE('a') + i));
    SetValue(item.get(), layout.fields[i], value);
  }
  return item;
}

// The attribute tables of the file and the policy: names and widths in field order.
struct LayoutCase {
  const char* type;
  const RecordLayout& layout;
  std::vector<std::pair<const char*, size_t>> fields;
};

// Widths are in code units and include the terminator, so 1024 means at most 1023 units of text.
const std::vector<std::pair<const char*, size_t>> kProcess = {
    {"Name", 1024},   {"PrimaryFileName", 1024}, {"Version", 1024}, {"ProductName", 1024},
    {"Sign", 1024},   {"CompanyName", 1024},     {"Md5", 1024},     {"SHA1", 1024},
    {"SHA256", 1024}, {"Relations", 1024},       {"AppType", 1024}, {"Fits", 1024}};
const std::vector<std::pair<const char*, size_t>> kIp = {
    {"IPv4IPv6", 10}, {"address", 1024}, {"ProcAssociateType", 10}, {"ProcAssociateNames", 40960}};
const std::vector<std::pair<const char*, size_t>> kRegKey = {{"Regkey", 1024},
                                                             {"Regkeyname", 1024},
                                                             {"Regkeyvalue", 1024},
                                                             {"ProcAssociateType", 10},
                                                             {"ProcAssociateNames", 40960}};
const std::vector<std::pair<const char*, size_t>> kDns = {{"DnsType", 1024}, {"DnsName", 1024}};
// The alarm block, placed between a type's own fields and the tail. The process, IP and registry
// black records have it; the DNS one does not.
const std::vector<std::pair<const char*, size_t>> kBlack = {
    {"Disposal", 16}, {"Audit", 16}, {"Alarm", 16}, {"AlarmTitle", 256}, {"AlarmContent", 2048}};
const std::vector<std::pair<const char*, size_t>> kTail = {
    {"PolicyId", 36}, {"ExtField1", 1024}, {"ExtField2", 1024}, {"ExtField3", 1024}};

// Appends the blocks in the order given. That order matters, since the layout test compares field
// by field at the same position.
std::vector<std::pair<const char*, size_t>> Join(
    std::initializer_list<std::vector<std::pair<const char*, size_t>>> blocks) {
  std::vector<std::pair<const char*, size_t>> joined;
  for (const auto& block : blocks) joined.insert(joined.end(), block.begin(), block.end());
  return joined;
}

TEST(RecordLayoutTest, FieldsWidthsAndOrderOfEveryType) {
  const LayoutCase cases[] = {
      {"ProcessWhiteItem", ProcessWhiteItem::Layout(), Join({kProcess, kTail})},
      {"IpWhiteItem", IpWhiteItem::Layout(), Join({kIp, kTail})},
      {"RegKeyWhiteItem", RegKeyWhiteItem::Layout(), Join({kRegKey, kTail})},
      {"DnsWhiteItem", DnsWhiteItem::Layout(), Join({kDns, kTail})},
      {"ProcessBlackItem", ProcessBlackItem::Layout(), Join({kProcess, kBlack, kTail})},
      {"IpBlackItem", IpBlackItem::Layout(), Join({kIp, kBlack, kTail})},
      {"RegKeyBlackItem", RegKeyBlackItem::Layout(), Join({kRegKey, kBlack, kTail})},
      {"DnsBlackItem", DnsBlackItem::Layout(), Join({kDns, kTail})},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.type);
    // ASSERT, not EXPECT: with a differing count the loop below could index past the layout's
    // fields.
    ASSERT_EQ(c.layout.field_count, c.fields.size());
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const FieldSpec& field = c.layout.fields[i];
      EXPECT_STREQ(field.name, c.fields[i].first);
      EXPECT_EQ(Text(field.wide_name),
                Text(c.fields[i].first, c.fields[i].first + std::strlen(c.fields[i].first)));
      EXPECT_EQ(field.width, c.fields[i].second) << field.name;
    }
  }
}

TEST(RecordLayoutTest, DnsBlackItemHasExactlyTheSixDnsFields) {
  // Both names are one type, which is also why the typed tests below list DnsWhiteItem and leave
  // DnsBlackItem out.
  static_assert(std::is_same_v<DnsBlackItem, DnsWhiteItem>, "one layout for both DNS lists");
  const RecordLayout& layout = DnsBlackItem::Layout();
  // Two DNS fields and the four of the tail.
  ASSERT_EQ(layout.field_count, 6u);
  for (const char* absent : {"Disposal", "Audit", "Alarm", "AlarmTitle", "AlarmContent"}) {
    EXPECT_EQ(FindField(layout, absent), nullptr) << absent;
  }
}

TEST(ItemsEqualTest, AsciiCaseIsIgnoredOtherCaseIsNot) {
  auto a = NewItem<ProcessWhiteItem>();
  auto b = NewItem<ProcessWhiteItem>();
  SetValue(a.get(), "Name", WIDE("NOTEPAD.EXE"));
  SetValue(b.get(), "Name", WIDE("notepad.exe"));
  EXPECT_TRUE(ItemsEqual(*a, *b));
  SetValue(a.get(), "Name", WIDE("\u00c9diteur.exe"));  // É
  SetValue(b.get(), "Name", WIDE("\u00e9diteur.exe"));  // é
  EXPECT_FALSE(ItemsEqual(*a, *b));
  EXPECT_FALSE(ItemsEqual(*b, *a));
}

TEST(ItemsEqualTest, TrailingBlanksCount) {
  auto a = NewItem<DnsWhiteItem>();
  auto b = NewItem<DnsWhiteItem>();
  SetValue(a.get(), "DnsName", WIDE("example.com"));
  SetValue(b.get(), "DnsName", WIDE("example.com "));
  EXPECT_FALSE(ItemsEqual(*a, *b));
  EXPECT_FALSE(ItemsEqual(*b, *a));
}

// The lengths are 36 - 1, 10 - 1 and 40960 - 1, the longest each field can hold.
TEST(CopyItemTest, FieldsOneShortOfTheirWidthAreCopiedWhole) {
  auto source = NewItem<IpWhiteItem>();
  SetValue(source.get(), "PolicyId", Text(35, WIDE('p')));
  SetValue(source.get(), "IPv4IPv6", Text(9, WIDE('4')));
  SetValue(source.get(), "ProcAssociateNames", Text(40959, WIDE('\u4e2d')));
  // The target starts filled, so a field that is empty in the source has to be emptied in the copy
  // as well. The final ItemsEqual would catch one left over.
  auto target = FilledItem<IpWhiteItem>();
  EXPECT_EQ(CopyItem(target.get(), source.get()), target.get());
  for (const char* name : {"PolicyId", "IPv4IPv6", "ProcAssociateNames"}) {
    const FieldSpec& field = *FindField(IpWhiteItem::Layout(), name);
    EXPECT_EQ(Value(target.get(), field).size(), field.width - 1) << name;
    EXPECT_EQ(Value(target.get(), field), Value(source.get(), field)) << name;
  }
  EXPECT_TRUE(ItemsEqual(*target, *source));
}

// A copied record holds its texts apart from its source's: the source refilled, re-assigned
// and freed, the copy reads as before; a field of the copy re-assigned alone leaves the other
// fields, and a record copied onto itself keeps every value.
TEST(CopyItemTest, CopyOutlivesItsSourceAndTakesFieldsAssignedAlone) {
  auto source = FilledItem<ProcessBlackItem>();
  SetValue(source.get(), "Md5", Text(1023, WIDE('m')));
  SetValue(source.get(), "Version", Text());
  auto copy = NewItem<ProcessBlackItem>();
  CopyItem(copy.get(), source.get());
  // Built separately from the source, so that the checks below still have something to compare
  // with once the source is gone.
  auto expected = FilledItem<ProcessBlackItem>();
  SetValue(expected.get(), "Md5", Text(1023, WIDE('m')));
  SetValue(expected.get(), "Version", Text());

  // Three ways of disturbing the source in turn: its fields are emptied, one is assigned again and
  // the record is freed. A copy that shared text with it would change or dangle.
  InitItem(source.get());
  SetValue(source.get(), "Name", WIDE("refilled"));
  source.reset();
  EXPECT_TRUE(ItemsEqual(*copy, *expected));
  EXPECT_EQ(ItemHash(*copy), ItemHash(*expected));

  // Sign grows from the two units "ve" to 300 in the copy alone. The self-copy that follows must
  // then cope with source and target being the same record.
  SetValue(copy.get(), "Sign", Text(300, WIDE('s')));
  SetValue(expected.get(), "Sign", Text(300, WIDE('s')));
  CopyItem(copy.get(), copy.get());
  const RecordLayout& layout = ProcessBlackItem::Layout();
  for (size_t i = 0; i < layout.field_count; ++i) {
    EXPECT_EQ(Value(copy.get(), layout.fields[i]), Value(expected.get(), layout.fields[i]))
        << layout.fields[i].name;
    // The unit just after the text must be the terminator, as readers of c_str() depend on it.
    EXPECT_EQ(
        FieldOf(copy.get(), layout.fields[i]).c_str()[Value(copy.get(), layout.fields[i]).size()],
        0)
        << layout.fields[i].name;
  }
  // Moving the list moves only the owners: the records' texts stay where they are.
  ItemList<ProcessBlackItem> list;
  // `copy` is null from here on; the record is reached through the list that owns it.
  list.push_back(std::move(copy));
  const ItemList<ProcessBlackItem> moved = std::move(list);
  EXPECT_TRUE(ItemsEqual(*moved[0], *expected));
}

template <typename Item>
class RecordOperationsTest : public ::testing::Test {};

using ItemTypes = ::testing::Types<ProcessWhiteItem, IpWhiteItem, RegKeyWhiteItem, DnsWhiteItem,
                                   ProcessBlackItem, IpBlackItem, RegKeyBlackItem>;
TYPED_TEST_SUITE(RecordOperationsTest, ItemTypes);

TYPED_TEST(RecordOperationsTest, InitItemEmptiesEveryField) {
  auto item = FilledItem<TypeParam>();
  // InitItem returns the pointer it was given, and the emptied record must equal a new one.
  EXPECT_EQ(InitItem(item.get()), item.get());
  const RecordLayout& layout = TypeParam::Layout();
  for (size_t i = 0; i < layout.field_count; ++i) {
    EXPECT_TRUE(FieldOf(item.get(), layout.fields[i]).empty()) << layout.fields[i].name;
  }
  EXPECT_TRUE(ItemsEqual(*item, *NewItem<TypeParam>()));
}

TYPED_TEST(RecordOperationsTest, EveryFieldTakesPartInTheComparison) {
  const auto base = FilledItem<TypeParam>();
  const RecordLayout& layout = TypeParam::Layout();
  for (size_t i = 0; i < layout.field_count; ++i) {
    SCOPED_TRACE(layout.fields[i].name);
    // A fresh record each round, so that it differs from `base` in field i and nowhere else.
    auto changed = FilledItem<TypeParam>();
    ASSERT_TRUE(ItemsEqual(*base, *changed));
    // First one unit longer than the base value ("va" to "vax"), then empty. A comparison that
    // stopped at the end of the shorter text would miss both.
    SetValue(changed.get(), layout.fields[i], Value(base.get(), layout.fields[i]) + WIDE("x"));
    EXPECT_FALSE(ItemsEqual(*base, *changed));
    EXPECT_FALSE(ItemsEqual(*changed, *base));
    SetValue(changed.get(), layout.fields[i], WIDE(""));
    EXPECT_FALSE(ItemsEqual(*base, *changed));
    EXPECT_FALSE(ItemsEqual(*changed, *base));
  }
}

TYPED_TEST(RecordOperationsTest, CopyItemCopiesEveryFieldAtFullWidth) {
  const RecordLayout& layout = TypeParam::Layout();
  auto source = NewItem<TypeParam>();
  for (size_t i = 0; i < layout.field_count; ++i) {
    // Every field is filled to its limit at once, each with its own letter, so that text spilling
    // into a neighbour or landing in the wrong field would show.
    SetValue(source.get(), layout.fields[i],
             Text(layout.fields[i].width - 1, static_cast<WCHAR>(WIDE('A') + i)));
  }
  auto target = FilledItem<TypeParam>();
  CopyItem(target.get(), source.get());
  for (size_t i = 0; i < layout.field_count; ++i) {
    EXPECT_EQ(Value(target.get(), layout.fields[i]), Value(source.get(), layout.fields[i]))
        << layout.fields[i].name;
  }
  EXPECT_TRUE(ItemsEqual(*target, *source));
}

// A field keeps what a fixed-width field of its width would have held, and the copy tells
// the whole length so that a caller can refuse a value that does not fit.
TEST(FieldCopyTest, KeepsWhatAFixedWidthFieldWouldHold) {
  struct Case {
    const char* name;
    Text value;
    size_t width;
    Text kept;
  };
  const Text pair = WIDE("\U0001F600");  // one character, two code units
  // In "cut before a pair" the text is 4 units and width 4 leaves room for 3. The third would be
  // the first half of the pair, so it is dropped too and "ab" remains, while the call still
  // returns 4. "embedded terminator" returns 5 although the kept text ends at the zero.
  const Case cases[] = {
      {"fits", WIDE("abc"), 4, WIDE("abc")},
      {"one too long", WIDE("abcd"), 4, WIDE("abc")},
      {"cut before a pair", WIDE("ab") + pair, 4, WIDE("ab")},
      {"pair that fits", WIDE("a") + pair, 4, WIDE("a") + pair},
      {"embedded terminator", Text(WIDE("ab\0cd"), 5), 8, WIDE("ab")},
      {"empty", WIDE(""), 4, WIDE("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The field could hold far more than any case needs, so it is the width argument that sets the
    // limit. The earlier text must be gone afterwards, even when the new value is empty.
    Field<1024> field;
    field.Assign(WIDE("earlier"));
    EXPECT_EQ(CopyWideToField(c.value, field, c.width), c.value.size());
    EXPECT_EQ(field.text(), c.kept);
  }
  Field<4> narrow;
  // Four characters of three bytes each. The result counts UTF-16 units, 4 and not 12, and three
  // of them fit beside the terminator.
  EXPECT_EQ(CopyUtf8ToField("\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe7\xac\xa6", narrow), 4u);
  EXPECT_EQ(narrow.text(), Text(WIDE("\u4e2d\u6587\u5b57")));
  // A null pointer counts as empty text: the length is 0 and the field is cleared, not left as it
  // was.
  EXPECT_EQ(CopyUtf8ToField(nullptr, narrow), 0u);
  EXPECT_TRUE(narrow.empty());
}

}  // namespace
