// Reading a delivered policy from a function-code parameter into the received lists.
#include "plugin/policy/policy_intake.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "agent/param/fun_param.h"
#include "plugin/base/plugin_log.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_doubles.h"
#include "text/text_convert.h"

namespace {

using edr_test::XmlTextParam;

WideString W(const std::string& utf8) { return BytesToWide(utf8, CP_UTF8); }

// A parameter whose XML text has no root element, but whose elements are those of `inner`.
std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

class PolicyIntake : public ::testing::Test {
 protected:
  FunParamPtr Param(const std::string& xml, bool with_index = true) {
    std::string error;
    FunParamPtr param(FunParam::FromXml(xml, &error));
    EXPECT_TRUE(param) << error;
    if (param && with_index) param->SetFunIndex(42);
    return param;
  }
  // The intake's result, by its code.
  StatusCode Read(IFunParam* param) {
    return ReadPolicyParam(param, PolicyIntakeTarget{&plcId_, &funIndex_, &received_}).code();
  }
  bool Logged(const std::string& message) { return log_.CountAnyLevel(W(message)) > 0; }

  edr_test::LogCapture log_;
  // Starting values that no policy in these tests delivers: "earlier" and 0, against the 42 that
  // Param sets. A target that was left alone can so be told from one that was written.
  WideString plcId_ = WIDE("earlier");
  uint16_t funIndex_ = 0;
  PolicyLists received_;
};

TEST_F(PolicyIntake, OneElementFeedsAWhiteAndABlackList) {
  auto param = Param(
      "<p plcId=\"pid\"><e WhiteListType=\"0\" BlackListType=\"0\" state=\"enabled\">"
      "<i Name=\"a.exe\" Md5=\"m\" PolicyId=\"ignored\" AlarmTitle=\"T\" ExtField3=\"x3\">"
      "alarm text</i><i Name=\"b.exe\"/></e></p>");
  EXPECT_EQ(Read(param.get()), StatusCode::kOk);
  EXPECT_EQ(plcId_, WIDE("pid"));
  EXPECT_EQ(funIndex_, 42);
  ASSERT_EQ(received_.processWhite.size(), 2u);
  ASSERT_EQ(received_.processBlack.size(), 2u);
  const ProcessBlackItem& black = *received_.processBlack[0];
  EXPECT_EQ(WideString(black.Name), WIDE("a.exe"));
  EXPECT_EQ(WideString(black.Md5), WIDE("m"));
  EXPECT_EQ(WideString(black.AlarmTitle), WIDE("T"));
  EXPECT_EQ(WideString(black.AlarmContent), WIDE("alarm text"));
  EXPECT_EQ(WideString(black.ExtField3), WIDE("x3"));
  EXPECT_EQ(WideString(received_.processBlack[1]->AlarmContent), WIDE(""));
  for (const auto& item : received_.processWhite) {
    EXPECT_EQ(WideString(item->PolicyId), WIDE("pid"));
  }
  EXPECT_EQ(WideString(received_.processWhite[1]->Md5), WIDE(""));
  EXPECT_EQ(RecordCount(received_), 4u);
}

TEST_F(PolicyIntake, DispatchIsExactAndTheLastElementOfAKindWins) {
  auto param = Param(
      "<p plcId=\"d\">"
      "<e WhiteListType=\"1\" state=\"Enabled\"><i address=\"case\"/></e>"
      "<e WhiteListType=\"1\" state=\" enabled\"><i address=\"blank\"/></e>"
      "<e WhiteListType=\" 1\" state=\"enabled\"><i address=\"kind blank\"/></e>"
      "<e WhiteListType=\"01\" state=\"enabled\"><i address=\"zero\"/></e>"
      "<e WhiteListType=\"4\" state=\"enabled\"><i address=\"four\"/></e>"
      "<e WhiteListType=\"2\" state=\"enabled\"><i Regkey=\"first\"/></e>"
      "<e WhiteListType=\"2\" state=\"enabled\"><i Regkey=\"second\"/><i Regkey=\"third\"/></e>"
      "<e BlackListType=\"3\" state=\"enabled\"><i DnsName=\"d\" Disposal=\"1\">text</i></e>"
      "<e WhiteListType=\"3\" state=\"enabled\"/>"
      "</p>");
  EXPECT_EQ(Read(param.get()), StatusCode::kOk);
  EXPECT_TRUE(received_.ipWhite.empty());
  ASSERT_EQ(received_.regKeyWhite.size(), 2u);
  EXPECT_EQ(WideString(received_.regKeyWhite[0]->Regkey), WIDE("second"));
  EXPECT_EQ(WideString(received_.regKeyWhite[1]->Regkey), WIDE("third"));
  ASSERT_EQ(received_.dnsBlack.size(), 1u);
  EXPECT_EQ(WideString(received_.dnsBlack[0]->DnsName), WIDE("d"));
  EXPECT_EQ(RecordCount(received_), 3u);
  EXPECT_TRUE(Logged("FirstChild failed!"));
}

TEST_F(PolicyIntake, LongValuesAreReadWholeAndTooLongOnesSkipTheirRecord) {
  const std::string names(20000, 'n');
  auto param = Param(
      "<p plcId=\"long\"><e WhiteListType=\"1\" BlackListType=\"1\" "
      "state=\"enabled\"><i ProcAssociateNames=\"" +
      names + "\" Disposal=\"12345678901234567\"/><i address=\"kept\"/></e></p>");
  EXPECT_EQ(Read(param.get()), StatusCode::kOk);
  ASSERT_EQ(received_.ipWhite.size(), 2u);
  EXPECT_EQ(WideToUtf8(received_.ipWhite[0]->ProcAssociateNames), names);
  // Disposal holds 15 characters: the black record is dropped, never cut.
  ASSERT_EQ(received_.ipBlack.size(), 1u);
  EXPECT_EQ(WideString(received_.ipBlack[0]->address), WIDE("kept"));
  EXPECT_TRUE(
      Logged("Rule skipped, a value is too long for its field! source=delivered policy "
             "list=IP address black list field=Disposal length=17 limit=15"));

  // The alarm text comes from the item's text, with the same limit.
  auto texts = Param("<p plcId=\"long\"><e BlackListType=\"2\" state=\"enabled\"><i Regkey=\"a\">" +
                     std::string(2047, 't') + "</i><i Regkey=\"b\">" + std::string(2048, 't') +
                     "</i></e></p>");
  EXPECT_EQ(Read(texts.get()), StatusCode::kOk);
  ASSERT_EQ(received_.regKeyBlack.size(), 1u);
  EXPECT_EQ(WideToUtf8(received_.regKeyBlack[0]->AlarmContent), std::string(2047, 't'));
  EXPECT_TRUE(
      Logged("Rule skipped, a value is too long for its field! source=delivered policy "
             "list=registry key black list field=AlarmContent length=2048 limit=2047"));
}

TEST_F(PolicyIntake, PlcIdOfAPolicyLargerThanTheFirstBuffer) {
  std::string items;
  while (items.size() < 100000) items += "<i DnsName=\"host.example.com\"/>";
  auto param =
      Param("<p plcId=\"big\"><e WhiteListType=\"3\" state=\"enabled\">" + items + "</e></p>");
  EXPECT_EQ(Read(param.get()), StatusCode::kOk);
  EXPECT_EQ(plcId_, WIDE("big"));
  EXPECT_GT(received_.dnsWhite.size(), 2000u);
  EXPECT_EQ(WideString(received_.dnsWhite.back()->PolicyId), WIDE("big"));
}

TEST_F(PolicyIntake, NoRootKeepsTheEarlierPlcIdAndStillReadsTheLists) {
  auto inner = Param(
      "<p plcId=\"unseen\"><e WhiteListType=\"0\" state=\"enabled\">"
      "<i Name=\"x\"/></e></p>");
  XmlTextParam param(inner.get(), "");
  EXPECT_EQ(Read(&param), StatusCode::kOk);
  EXPECT_EQ(plcId_, WIDE("earlier"));
  EXPECT_TRUE(Logged("pRoot is nullptr!"));
  ASSERT_EQ(received_.processWhite.size(), 1u);
  EXPECT_EQ(WideString(received_.processWhite[0]->PolicyId), WIDE("earlier"));
}

TEST_F(PolicyIntake, HostFailuresLeaveTheReceivedListsAsTheyWere) {
  received_.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  auto no_index = Param("<p plcId=\"x\"><e WhiteListType=\"0\" state=\"enabled\"><i/></e></p>",
                        /*with_index=*/false);
  EXPECT_EQ(Read(no_index.get()), StatusCode::kUnavailable);
  EXPECT_TRUE(Logged("GetFunIndex failed!"));
  auto no_elements = Param("<p plcId=\"y\"/>");
  EXPECT_EQ(Read(no_elements.get()), StatusCode::kUnavailable);
  EXPECT_TRUE(Logged("GetFirstParamElement failed!"));
  EXPECT_EQ(received_.dnsWhite.size(), 1u);
  EXPECT_TRUE(received_.processWhite.empty());
}

TEST_F(PolicyIntake, UnusablePlcIdChangesNothing) {
  received_.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  for (const std::string& plcId :
       std::vector<std::string>{"..", "a/b", "a\\b", "c:x", std::string(36, 'p')}) {
    auto param = Param("<p plcId=\"" + plcId +
                       "\"><e WhiteListType=\"0\" state=\"enabled\">"
                       "<i Name=\"x\"/></e></p>");
    EXPECT_EQ(Read(param.get()), StatusCode::kRefused) << plcId;
    EXPECT_EQ(plcId_, WIDE("earlier"));
    EXPECT_EQ(funIndex_, 0);
    EXPECT_EQ(received_.dnsWhite.size(), 1u);
  }
  EXPECT_TRUE(Logged("Policy refused: its plcId has 36 characters, more than 35."));
}

// The plug-in parses the root's start tag alone: what follows it is the host's, which builds
// the parameter's elements from it (and refuses a text nested too deep). However deep the text
// nests after the root's start tag, its plcId is read there and the lists come from the
// parameter. Text before the root that TinyXML would read in two ways is still refused.
TEST_F(PolicyIntake, ATextNestedTooDeepAfterTheRootsStartTagGivesTheRootsPlcId) {
  received_.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  auto inner = Param("<p plcId=\"inner\"><e WhiteListType=\"0\" state=\"enabled\"><i/></e></p>");
  for (const size_t levels : {size_t{257}, size_t{100000}}) {
    SCOPED_TRACE(levels);
    plcId_ = WIDE("earlier");
    XmlTextParam param(inner.get(), "<p plcId=\"deep\">" + Repeat("<e a='1'>", levels - 1));
    EXPECT_EQ(Read(&param), StatusCode::kOk);
    EXPECT_EQ(plcId_, WIDE("deep"));
    EXPECT_EQ(funIndex_, 42);
    EXPECT_TRUE(received_.dnsWhite.empty());
    ASSERT_EQ(received_.processWhite.size(), 1u);
    EXPECT_EQ(received_.processWhite[0]->PolicyId.text(), WIDE("deep"));
  }
  const WideString too_deep = W("Policy refused: its XML text nests deeper than 256 levels.");
  EXPECT_EQ(log_.Count(kLogFailure, too_deep), 0u);

  XmlTextParam at_bound(inner.get(), "<p plcId=\"bound\">" + Repeat("<e>", 254) + "<e/>" +
                                         Repeat("</e>", 254) + "</p>");
  EXPECT_EQ(Read(&at_bound), StatusCode::kOk);
  EXPECT_EQ(plcId_, WIDE("bound"));
  EXPECT_EQ(received_.processWhite.size(), 1u);

  XmlTextParam two_ways(
      inner.get(), "<?xml version=\"1.0\"?><?xml \xEF\xBB\xBFversion=\"x>y\"?><p plcId=\"two\"/>");
  EXPECT_EQ(Read(&two_ways), StatusCode::kRefused);
  EXPECT_EQ(plcId_, WIDE("bound"));
  EXPECT_EQ(received_.processWhite.size(), 1u);
  EXPECT_EQ(log_.Count(kLogFailure, too_deep), 1u);
}

// An element of `inner`'s whose GetAttribute reports another length than the value's, as a
// careless host might: `report(value's length)` gives the length reported, and with
// `zero_at` a DnsName value holds a zero at that unit.
class MisreportingElement final : public IParamElement {
 public:
  MisreportingElement(IParamElement* inner, uint32_t (*report)(uint32_t), size_t zero_at)
      : inner_(inner), report_(report), zero_at_(zero_at) {}
  IParamElement* FirstChild() override { return Wrap(inner_->FirstChild(), &child_); }
  IParamElement* NextSibling() override { return Wrap(inner_->NextSibling(), &sibling_); }
  void SetName(const WCHAR* name) override { inner_->SetName(name); }
  void GetText(WCHAR* buffer, uint32_t* length) override { inner_->GetText(buffer, length); }
  BOOL GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) override {
    const BOOL copied = inner_->GetAttribute(name, buffer, length);
    if (!copied) return copied;
    if (zero_at_ < *length && WideString(name) == WIDE("DnsName")) buffer[zero_at_] = 0;
    *length = report_(*length);
    return copied;
  }
  void SetAttribute(const WCHAR* name, const WCHAR* value) override {
    inner_->SetAttribute(name, value);
  }

 private:
  IParamElement* Wrap(IParamElement* inner, std::unique_ptr<MisreportingElement>* slot) {
    if (inner == nullptr) return nullptr;
    slot->reset(new MisreportingElement(inner, report_, zero_at_));
    return slot->get();
  }
  IParamElement* inner_;
  uint32_t (*report_)(uint32_t);
  size_t zero_at_;
  std::unique_ptr<MisreportingElement> child_, sibling_;
};

class MisreportingParam : public edr_test::XmlTextParam {
 public:
  MisreportingParam(FunParam* inner, std::string text, uint32_t (*report)(uint32_t), size_t zero_at)
      : XmlTextParam(inner, std::move(text)), inner_(inner), report_(report), zero_at_(zero_at) {}
  IParamElement* GetFirstParamElement(int32_t flag) override {
    IParamElement* first = inner_->GetFirstParamElement(flag);
    if (first == nullptr) return nullptr;
    first_.reset(new MisreportingElement(first, report_, zero_at_));
    return first_.get();
  }

 private:
  FunParam* inner_;
  uint32_t (*report_)(uint32_t);
  size_t zero_at_;
  std::unique_ptr<MisreportingElement> first_;
};

// The length that the host reports is taken only where its terminator stands and no zero
// comes before it; else a value is its text up to its first zero, as a host's buffer holds it.
TEST_F(PolicyIntake, AValueIsItsTextWhateverLengthTheHostReports) {
  const std::string xml =
      "<p plcId=\"r\"><e WhiteListType=\"3\" state=\"enabled\">"
      "<i DnsType=\"A\" DnsName=\"example.org\"/></e></p>";
  auto inner = Param(xml);
  const struct {
    uint32_t (*report)(uint32_t);
    size_t zero_at;
    const char* name;  // DnsName as read
  } kCases[] = {
      {[](uint32_t n) { return n; }, SIZE_MAX, "example.org"},
      {[](uint32_t n) { return n + 3; }, SIZE_MAX, "example.org"},
      {[](uint32_t n) { return n - 1; }, SIZE_MAX, "example.org"},
      {[](uint32_t) { return UINT32_MAX; }, SIZE_MAX, "example.org"},
      {[](uint32_t) { return 10239u; }, SIZE_MAX, "example.org"},
      {[](uint32_t n) { return n; }, 7, "example"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    MisreportingParam param(inner.get(), xml, c.report, c.zero_at);
    ASSERT_EQ(Read(&param), StatusCode::kOk);
    ASSERT_EQ(received_.dnsWhite.size(), 1u);
    EXPECT_EQ(received_.dnsWhite[0]->DnsName.text(), W(c.name));
    EXPECT_EQ(received_.dnsWhite[0]->PolicyId.text(), WIDE("r"));
  }
  // A zero at any unit of a value of any length, the length reported as the host's own.
  const std::string name = "abcdefghijklmnopqrstuvwxyz";
  for (size_t length = 1; length <= name.size(); ++length) {
    auto named = Param("<p plcId=\"r\"><e WhiteListType=\"3\" state=\"enabled\"><i DnsName=\"" +
                       name.substr(0, length) + "\"/></e></p>");
    for (size_t zero_at = 0; zero_at <= length; ++zero_at) {
      SCOPED_TRACE(std::to_string(length) + " " + std::to_string(zero_at));
      MisreportingParam param(
          named.get(), xml, [](uint32_t n) { return n; }, zero_at);
      ASSERT_EQ(Read(&param), StatusCode::kOk);
      ASSERT_EQ(received_.dnsWhite.size(), 1u);
      EXPECT_EQ(received_.dnsWhite[0]->DnsName.text(), W(name.substr(0, zero_at)));
    }
  }
}

// A root's start tag of more attributes than the policy has names for (kMaxXmlAttributes)
// refuses the policy, whatever follows it; as many are read. The elements below the root are
// not the plug-in's to parse: the host has built the parameter from them, and its lists are
// read.
TEST_F(PolicyIntake, ARootOfMoreAttributesThanThePolicyHasNamesForRefusesThePolicy) {
  received_.dnsWhite.push_back(NewItem<DnsWhiteItem>());
  auto inner = Param("<p plcId=\"inner\"><e WhiteListType=\"0\" state=\"enabled\"><i/></e></p>");
  const auto attributes = [](size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " x" + std::to_string(i) + "='1'";
    return text;
  };
  const std::string refused[] = {
      "<p plcId=\"wide\"" + attributes(34) + "><e/></p>",
      "<p plcId=\"wide\"" + attributes(300000) + "/>",
      "<!-- <p plcId=\"x\"> --><p plcId=\"wide\"" + attributes(34) + ">" + Repeat("<e>", 100000),
  };
  for (const std::string& text : refused) {
    log_.Clear();
    XmlTextParam param(inner.get(), text);
    EXPECT_EQ(Read(&param), StatusCode::kRefused);
    EXPECT_EQ(plcId_, WIDE("earlier"));
    EXPECT_EQ(funIndex_, 0);
    EXPECT_EQ(received_.dnsWhite.size(), 1u);
    EXPECT_TRUE(received_.processWhite.empty());
    EXPECT_EQ(
        log_.Count(kLogFailure, W("Policy refused: an element of its XML text has more than 34 "
                                  "attributes.")),
        1u);
  }
  const std::string read[] = {
      "<p plcId=\"wide\"" + attributes(33) + "><e><i" + attributes(34) + "/></e></p>",
      "<p plcId=\"wide\"><e WhiteListType=\"0\" state=\"enabled\"><i" + attributes(35) +
          "/></e></p>",
      "<p plcId=\"wide\"><e><i" + attributes(300000) + "/></e></p>",
  };
  for (const std::string& text : read) {
    log_.Clear();
    plcId_ = WIDE("earlier");
    XmlTextParam param(inner.get(), text);
    EXPECT_EQ(Read(&param), StatusCode::kOk);
    EXPECT_EQ(plcId_, WIDE("wide"));
    ASSERT_EQ(received_.processWhite.size(), 1u);
    EXPECT_EQ(received_.processWhite[0]->PolicyId.text(), WIDE("wide"));
    EXPECT_EQ(log_.Count(kLogFailure, W("Policy refused: an element of its XML text has more "
                                        "than 34 attributes.")),
              0u);
  }
}

// An element's attribute is read whole at any length, empty when it has none.
TEST_F(PolicyIntake, AnElementsAttributeIsReadWholeAtAnyLength) {
  for (const size_t length :
       {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{10239}, size_t{20000}}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    auto param = Param("<p plcId=\"a\"><e state=\"" + value + "\"><i/></e></p>");
    IParamElement* const element = param->GetFirstParamElement(1);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(WideToUtf8(GetElementAttribute(element, WIDE("state"))), value);
    EXPECT_EQ(GetElementAttribute(element, WIDE("none")), WIDE(""));
  }
}

// What no Windows file name can hold is refused as well, wherever the plug-in runs.
TEST(PolicyIdRule, UsableAndRefusedIds) {
  // Device names are refused in either case and also with an extension or a blank before it
  // ("Nul.txt", "prn .x"), but not when more follows the name: "COM10", "aux1" and "CONSOLE" pass.
  // A dot or blank is refused at the end and accepted inside.
  const struct {
    const char* plcId;
    bool usable;
  } kCases[] = {
      {"", true},        {".a", true},     {"a.b", true},   {"p-1_x y", true},   {"CONSOLE", true},
      {"COM0", true},    {"COM10", true},  {"LPT", true},   {"aux1", true},      {"..", false},
      {"a.", false},     {"a ", false},    {".a.", false},  {"a<b", false},      {"a>b", false},
      {"a\"b", false},   {"a|b", false},   {"a?b", false},  {"a*b", false},      {"a\nb", false},
      {"a\tb", false},   {"a\x1f", false}, {"CON", false},  {"con", false},      {"Nul.txt", false},
      {"prn .x", false}, {"AUX", false},   {"com1", false}, {"COM9.xml", false}, {"lpt5", false},
      {"LPT9", false},
  };
  for (const auto& c : kCases) {
    WideString plcId;
    // Widening char by char is enough because every id in the table is ASCII.
    for (const char* p = c.plcId; *p != 0; ++p) plcId.push_back(static_cast<WCHAR>(*p));
    EXPECT_EQ(IsUsablePolicyId(plcId), c.usable) << '"' << c.plcId << '"';
  }
  // The longest usable id. One of 36 characters is refused in UnusablePlcIdChangesNothing.
  EXPECT_TRUE(IsUsablePolicyId(WideString(35, WIDE('p'))));
}

// A refused plcId is shown in the log line without its control characters, so that it
// cannot start a line of its own.
TEST_F(PolicyIntake, RefusedPlcIdIsLoggedOnOneLine) {
  auto param = Param(
      "<p plcId=\"a&#10;EDRWhitelist:forged\"><e WhiteListType=\"0\" "
      "state=\"enabled\"><i Name=\"x\"/></e></p>");
  EXPECT_EQ(Read(param.get()), StatusCode::kRefused);
  EXPECT_TRUE(
      Logged("Policy refused: its plcId \"a\\x0AEDRWhitelist:forged\" cannot serve as a "
             "file name."));
}

}  // namespace
