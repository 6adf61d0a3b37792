// Damaged input into the two readers of outside text: the local policy file and a delivered
// policy. Whatever the bytes, nothing is written past a field (the sanitizer builds watch),
// every record keeps its terminators, and a file that cannot be used leaves the lists alone.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "agent/param/fun_param.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/localfile/local_policy_writer.h"
#include "plugin/policy/policy_intake.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_doubles.h"
#include "tests/support/temp_dir.h"
#include "text/text_convert.h"

namespace edr_test {
namespace {

// One random change: a byte replaced by an XML-significant or arbitrary one, a run inserted
// or removed, or the text cut short.
std::string Mutate(std::string text, std::mt19937* random) {
  static const char kSignificant[] = "<>&\"'=/ \n\xEF\xBB\xBF\xE4\xB8\xAD\x80\xFF";
  std::uniform_int_distribution<size_t> position(0, text.size() - 1);
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_int_distribution<size_t> pick(0, sizeof(kSignificant) - 2);
  const size_t at = position(*random);
  switch (kind(*random)) {
    case 0:
      text[at] = kSignificant[pick(*random)];
      break;
    case 1:
      text[at] = static_cast<char>((*random)() & 0xFF);
      break;
    case 2:
      text.insert(at, std::string(1 + (*random)() % 3000, kSignificant[pick(*random)]));
      break;
    case 3:
      text.erase(at, 1 + (*random)() % 64);
      break;
    default:
      text.resize(at);
      break;
  }
  return text;
}

TEST(BadInput, DamagedLocalPolicyFiles) {
  LogCapture log;
  TempDir dir;
  const WideString path = BytesToWide(dir.Join("TrustFile_p.xml"), CP_UTF8);
  PolicyLists original;
  ForEachList(original, [](int index, auto& list) {
    for (int i = 0; i < 2; ++i) {
      list.push_back(NewItem<typename std::decay_t<decltype(list)>::value_type::element_type>());
      const RecordLayout& layout = std::decay_t<decltype(*list.back())>::Layout();
      for (size_t f = 0; f < layout.field_count; ++f) {
        const WideString value =
            FormatWide(WIDE("v%d-%d-%u&<\"'"), index, i, static_cast<unsigned>(f));
        CopyWideToField(value, FieldOf(list.back().get(), layout.fields[f]),
                        layout.fields[f].width);
      }
    }
  });
  WriteLocPlcXml(original, path);
  const std::string good = ReadFileBytes(dir.Join("TrustFile_p.xml"));
  ASSERT_FALSE(good.empty());

  std::mt19937 random(20261222);
  int unreadable = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    for (int changes = 1 + round % 4; changes > 0 && !bytes.empty(); --changes) {
      bytes = Mutate(bytes, &random);
    }
    WriteFileBytes(dir.Join("TrustFile_p.xml"), bytes);
    PolicyLists current;
    current.dnsBlack.push_back(NewItem<DnsBlackItem>());
    const DnsBlackItem* const before = current.dnsBlack[0].get();
    log.Clear();
    ReadLocPlcXml(path, &current);
    ASSERT_TRUE(RecordsFitTheirWidths(current)) << "round " << round;
    if (!log.Has(0x20000, WIDE("Read the local policy XML file to complete!"))) {
      // Not read: the lists are the ones from before, record for record.
      ++unreadable;
      ASSERT_EQ(current.dnsBlack.size(), 1u) << "round " << round;
      ASSERT_EQ(current.dnsBlack[0].get(), before) << "round " << round;
    }
  }
  // The damage must have reached both outcomes for the test to mean anything.
  EXPECT_GT(unreadable, 0);
  EXPECT_LT(unreadable, 400);
}

TEST(BadInput, DamagedDeliveredPolicies) {
  LogCapture log;
  const std::string good =
      "<policy plcId=\"p\">"
      "<list WhiteListType=\"0\" BlackListType=\"0\" state=\"enabled\">"
      "<item Name=\"a.exe\" Md5=\"m\" AlarmTitle=\"t\">text</item><item Name=\"b\"/></list>"
      "<list WhiteListType=\"1\" BlackListType=\"1\" state=\"enabled\">"
      "<item IPv4IPv6=\"4\" address=\"10.0.0.1\" ProcAssociateNames=\"x\" Disposal=\"1\"/></list>"
      "<list WhiteListType=\"3\" BlackListType=\"3\" state=\"enabled\"><item DnsName=\"d\"/>"
      "</list></policy>";
  std::mt19937 random(1222);
  int parsed = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    for (int changes = 1 + round % 4; changes > 0 && !text.empty(); --changes) {
      text = Mutate(text, &random);
    }
    std::string error;
    FunParamPtr param(FunParam::FromXml(text, &error));
    if (!param) continue;
    ++parsed;
    param->SetFunIndex(1);
    WideString plcId = WIDE("earlier");
    uint16_t index = 0;
    PolicyLists received;
    const Status result =
        ReadPolicyParam(param.get(), PolicyIntakeTarget{&plcId, &index, &received});
    ASSERT_TRUE(RecordsFitTheirWidths(received)) << "round " << round;
    if (result.code() == StatusCode::kRefused) {
      ASSERT_EQ(plcId, WIDE("earlier"));
      ASSERT_EQ(RecordCount(received), 0u);
    } else {
      ASSERT_TRUE(IsUsablePolicyId(plcId)) << "round " << round;
    }
  }
  EXPECT_GT(parsed, 0);
}

}  // namespace
}  // namespace edr_test
