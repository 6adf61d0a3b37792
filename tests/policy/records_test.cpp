// The rule records: their layouts, InitItem, CopyItem and ItemsEqual.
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

using Text = std::u16string;

Text Value(const void* record, const FieldSpec& field) {
  const WCHAR* text = FieldOf(record, field);
  return Text(text, std::find(text, text + field.width, WCHAR{0}));
}

void SetValue(void* record, const FieldSpec& field, const Text& value) {
  ASSERT_LT(value.size(), field.width) << field.name;
  std::copy(value.begin(), value.end(), FieldOf(record, field));
  FieldOf(record, field)[value.size()] = 0;
}

template <typename Item>
void SetValue(Item* record, const char* name, const Text& value) {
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
    SetValue(item.get(), layout.fields[i], u"v" + Text(1, static_cast<WCHAR>(u'a' + i)));
  }
  return item;
}

// The attribute tables of the file and the policy: names and widths in field order.
struct LayoutCase {
  const char* type;
  const RecordLayout& layout;
  size_t record_size;
  std::vector<std::pair<const char*, size_t>> fields;
};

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
const std::vector<std::pair<const char*, size_t>> kBlack = {
    {"Disposal", 16}, {"Audit", 16}, {"Alarm", 16}, {"AlarmTitle", 256}, {"AlarmContent", 2048}};
const std::vector<std::pair<const char*, size_t>> kTail = {
    {"PolicyId", 36}, {"ExtField1", 1024}, {"ExtField2", 1024}, {"ExtField3", 1024}};

std::vector<std::pair<const char*, size_t>> Join(
    std::initializer_list<std::vector<std::pair<const char*, size_t>>> blocks) {
  std::vector<std::pair<const char*, size_t>> joined;
  for (const auto& block : blocks) joined.insert(joined.end(), block.begin(), block.end());
  return joined;
}

TEST(RecordLayoutTest, FieldsWidthsAndOrderOfEveryType) {
  const LayoutCase cases[] = {
      {"ProcessWhiteItem", ProcessWhiteItem::Layout(), sizeof(ProcessWhiteItem),
       Join({kProcess, kTail})},
      {"IpWhiteItem", IpWhiteItem::Layout(), sizeof(IpWhiteItem), Join({kIp, kTail})},
      {"RegKeyWhiteItem", RegKeyWhiteItem::Layout(), sizeof(RegKeyWhiteItem),
       Join({kRegKey, kTail})},
      {"DnsWhiteItem", DnsWhiteItem::Layout(), sizeof(DnsWhiteItem), Join({kDns, kTail})},
      {"ProcessBlackItem", ProcessBlackItem::Layout(), sizeof(ProcessBlackItem),
       Join({kProcess, kBlack, kTail})},
      {"IpBlackItem", IpBlackItem::Layout(), sizeof(IpBlackItem), Join({kIp, kBlack, kTail})},
      {"RegKeyBlackItem", RegKeyBlackItem::Layout(), sizeof(RegKeyBlackItem),
       Join({kRegKey, kBlack, kTail})},
      {"DnsBlackItem", DnsBlackItem::Layout(), sizeof(DnsBlackItem), Join({kDns, kTail})},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_EQ(c.layout.field_count, c.fields.size());
    size_t offset = 0;
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const FieldSpec& field = c.layout.fields[i];
      EXPECT_STREQ(field.name, c.fields[i].first);
      EXPECT_EQ(Text(field.wide_name),
                Text(c.fields[i].first, c.fields[i].first + std::strlen(c.fields[i].first)));
      EXPECT_EQ(field.width, c.fields[i].second) << field.name;
      // Blocks lie end to end: nothing between the fields.
      EXPECT_EQ(field.offset, offset) << field.name;
      offset += field.width * sizeof(WCHAR);
    }
    EXPECT_EQ(c.layout.size, offset);
    EXPECT_EQ(c.record_size, offset);
  }
}

TEST(RecordLayoutTest, DnsBlackItemHasExactlyTheSixDnsFields) {
  static_assert(std::is_same_v<DnsBlackItem, DnsWhiteItem>, "one layout for both DNS lists");
  const RecordLayout& layout = DnsBlackItem::Layout();
  ASSERT_EQ(layout.field_count, 6u);
  for (const char* absent : {"Disposal", "Audit", "Alarm", "AlarmTitle", "AlarmContent"}) {
    EXPECT_EQ(FindField(layout, absent), nullptr) << absent;
  }
}

TEST(ItemsEqualTest, AsciiCaseIsIgnoredOtherCaseIsNot) {
  auto a = NewItem<ProcessWhiteItem>();
  auto b = NewItem<ProcessWhiteItem>();
  SetValue(a.get(), "Name", u"NOTEPAD.EXE");
  SetValue(b.get(), "Name", u"notepad.exe");
  EXPECT_TRUE(ItemsEqual(*a, *b));
  SetValue(a.get(), "Name", u"\u00c9diteur.exe");  // É
  SetValue(b.get(), "Name", u"\u00e9diteur.exe");  // é
  EXPECT_FALSE(ItemsEqual(*a, *b));
  EXPECT_FALSE(ItemsEqual(*b, *a));
}

TEST(ItemsEqualTest, TrailingBlanksCount) {
  auto a = NewItem<DnsWhiteItem>();
  auto b = NewItem<DnsWhiteItem>();
  SetValue(a.get(), "DnsName", u"example.com");
  SetValue(b.get(), "DnsName", u"example.com ");
  EXPECT_FALSE(ItemsEqual(*a, *b));
  EXPECT_FALSE(ItemsEqual(*b, *a));
}

TEST(CopyItemTest, FieldsOneShortOfTheirWidthAreCopiedWhole) {
  auto source = NewItem<IpWhiteItem>();
  SetValue(source.get(), "PolicyId", Text(35, u'p'));
  SetValue(source.get(), "IPv4IPv6", Text(9, u'4'));
  SetValue(source.get(), "ProcAssociateNames", Text(40959, u'\u4e2d'));
  auto target = std::make_unique<IpWhiteItem>();
  std::memset(target.get(), 0xAB, sizeof(IpWhiteItem));
  EXPECT_EQ(CopyItem(target.get(), source.get()), target.get());
  for (const char* name : {"PolicyId", "IPv4IPv6", "ProcAssociateNames"}) {
    const FieldSpec& field = *FindField(IpWhiteItem::Layout(), name);
    EXPECT_EQ(Value(target.get(), field).size(), field.width - 1) << name;
    EXPECT_EQ(Value(target.get(), field), Value(source.get(), field)) << name;
  }
  EXPECT_TRUE(ItemsEqual(*target, *source));
}

template <typename Item>
class RecordOperationsTest : public ::testing::Test {};

using ItemTypes = ::testing::Types<ProcessWhiteItem, IpWhiteItem, RegKeyWhiteItem, DnsWhiteItem,
                                   ProcessBlackItem, IpBlackItem, RegKeyBlackItem>;
TYPED_TEST_SUITE(RecordOperationsTest, ItemTypes);

TYPED_TEST(RecordOperationsTest, InitItemZeroFillsTheWholeRecord) {
  auto item = std::make_unique<TypeParam>();
  std::memset(item.get(), 0x5A, sizeof(TypeParam));
  EXPECT_EQ(InitItem(item.get()), item.get());
  const auto* bytes = reinterpret_cast<const unsigned char*>(item.get());
  EXPECT_TRUE(
      std::all_of(bytes, bytes + sizeof(TypeParam), [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(ItemsEqual(*item, *NewItem<TypeParam>()));
}

TYPED_TEST(RecordOperationsTest, EveryFieldTakesPartInTheComparison) {
  const auto base = FilledItem<TypeParam>();
  const RecordLayout& layout = TypeParam::Layout();
  for (size_t i = 0; i < layout.field_count; ++i) {
    SCOPED_TRACE(layout.fields[i].name);
    auto changed = FilledItem<TypeParam>();
    ASSERT_TRUE(ItemsEqual(*base, *changed));
    SetValue(changed.get(), layout.fields[i], Value(base.get(), layout.fields[i]) + u"x");
    EXPECT_FALSE(ItemsEqual(*base, *changed));
    EXPECT_FALSE(ItemsEqual(*changed, *base));
    SetValue(changed.get(), layout.fields[i], u"");
    EXPECT_FALSE(ItemsEqual(*base, *changed));
    EXPECT_FALSE(ItemsEqual(*changed, *base));
  }
}

TYPED_TEST(RecordOperationsTest, CopyItemCopiesEveryFieldAtFullWidth) {
  const RecordLayout& layout = TypeParam::Layout();
  auto source = NewItem<TypeParam>();
  for (size_t i = 0; i < layout.field_count; ++i) {
    SetValue(source.get(), layout.fields[i],
             Text(layout.fields[i].width - 1, static_cast<WCHAR>(u'A' + i)));
  }
  auto target = std::make_unique<TypeParam>();
  std::memset(target.get(), 0xCD, sizeof(TypeParam));
  CopyItem(target.get(), source.get());
  for (size_t i = 0; i < layout.field_count; ++i) {
    EXPECT_EQ(Value(target.get(), layout.fields[i]), Value(source.get(), layout.fields[i]))
        << layout.fields[i].name;
  }
  EXPECT_TRUE(ItemsEqual(*target, *source));
}

}  // namespace
