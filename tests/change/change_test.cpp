// Change detection, the current-policy update and the list-update message.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/change/change_detection.h"
#include "plugin/change/current_policy_update.h"
#include "plugin/change/list_update_notification.h"
#include "tests/support/log_capture.h"
#include "text/text_convert.h"

namespace {

// Checks the steps of a policy update one by one: comparing lists, flagging which side changed,
// moving the received lists into place and building the message from the flags. The steps are not
// chained, so the message test sets its flags by hand. Make and ProcessList fill in nothing but
// the name, so two such records differ only by name until a test writes another field.
template <typename Item>
std::unique_ptr<Item> Make(const WCHAR* name) {
  auto item = NewItem<Item>();
  CopyWideToField(name, item->Name);
  return item;
}

ItemList<ProcessWhiteItem> ProcessList(std::initializer_list<const WCHAR*> names) {
  ItemList<ProcessWhiteItem> list;
  for (const WCHAR* name : names) list.push_back(Make<ProcessWhiteItem>(name));
  return list;
}

// gtest makes a new fixture for each test, so the capture is in place before the body runs and
// starts afresh for each one.
class LogLines : public ::testing::Test {
 protected:
  edr_test::LogCapture log_;
};

TEST(ListsEqual, CountOrderCaseAndTheDuplicateRule) {
  struct Case {
    std::initializer_list<const WCHAR*> current;
    std::initializer_list<const WCHAR*> received;
    bool equal;
  };
  // Once the counts match, each current record must be found somewhere in the received list, but
  // not the other way round. Current {a, a} against received {a, b} is equal because both a's are
  // found, even though b is new; current {a, b} against {a, a} differs because b is not found.
  const Case cases[] = {
      {{}, {}, true},
      {{WIDE("a"), WIDE("b")}, {WIDE("b"), WIDE("a")}, true},  // order ignored
      {{WIDE("NOTEPAD.EXE")}, {WIDE("notepad.exe")}, true},    // ASCII case ignored
      {{WIDE("É")}, {WIDE("é")}, false},                       // other case is not
      {{WIDE("a"), WIDE("a")}, {WIDE("a"), WIDE("b")}, true},  // not a pairing
      {{WIDE("a"), WIDE("b")}, {WIDE("a"), WIDE("a")}, false},
      {{WIDE("a")}, {WIDE("a"), WIDE("a")}, false},  // counts first
      {{WIDE("a")}, {WIDE("a ")}, false},            // trailing blank
      // past the records that pair up in order, the first ones still count
      {{WIDE("a"), WIDE("b"), WIDE("a")}, {WIDE("a"), WIDE("b"), WIDE("c")}, true},
      {{WIDE("a"), WIDE("b"), WIDE("c")}, {WIDE("a"), WIDE("b"), WIDE("a")}, false},
  };
  for (const Case& c : cases) {
    const auto current = ProcessList(c.current);
    const auto received = ProcessList(c.received);
    EXPECT_EQ(ListsEqual(current, received), c.equal)
        << "current " << c.current.size() << " received " << c.received.size();
  }
}

// Many builds of one program: the same name, path and signer, each its own digest. Only the
// digests tell the records apart, so every lookup must reach the digest.
ItemList<ProcessWhiteItem> Builds(int count, bool reversed, int changed_build = -1) {
  ItemList<ProcessWhiteItem> list;
  for (int i = 0; i < count; ++i) {
    // Reversed, a count of 3 gives builds 2, 1, 0: the same records in another order.
    const int build = reversed ? count - 1 - i : i;
    auto item = Make<ProcessWhiteItem>(WIDE("agent.exe"));
    CopyWideToField(WIDE("C:\\Program Files\\Agent\\agent.exe"), item->PrimaryFileName);
    CopyWideToField(WIDE("Example Corp"), item->Sign);
    // The changed build gets a negative number: 1000 becomes "d-1000", which no other record has.
    // Build 0 can't be changed this way, as -0 is still 0, and the default of -1 matches no build.
    const std::string digest = "d" + std::to_string(build == changed_build ? -build : build);
    WideString wide_digest;
    Utf8ToWide(digest.c_str(), &wide_digest);
    CopyWideToField(wide_digest, item->SHA256);
    list.push_back(std::move(item));
  }
  return list;
}

TEST(ListsEqual, ManyBuildsOfOneProgramInOrderAndReordered) {
  // Against the reversed list, a plain scan for each record would take 2000 * 2001 / 2 = 2,001,000
  // record comparisons, so the size matters as well as the result.
  constexpr int kBuilds = 2000;
  const auto current = Builds(kBuilds, false);
  EXPECT_TRUE(ListsEqual(current, Builds(kBuilds, false)));
  EXPECT_TRUE(ListsEqual(current, Builds(kBuilds, true)));
  EXPECT_FALSE(ListsEqual(current, Builds(kBuilds, true, kBuilds / 2)));
  // Build 1999 is the last record, so 1999 pairs match in order before the difference appears.
  EXPECT_FALSE(ListsEqual(current, Builds(kBuilds, false, kBuilds - 1)));
}

// The same characters split differently over two fields are two different records.
TEST(ListsEqual, FieldsAreComparedOneByOne) {
  ItemList<ProcessWhiteItem> current = ProcessList({WIDE("ab")});
  CopyWideToField(WIDE("c"), current[0]->PrimaryFileName);
  ItemList<ProcessWhiteItem> received = ProcessList({WIDE("a")});
  CopyWideToField(WIDE("bc"), received[0]->PrimaryFileName);
  EXPECT_FALSE(ListsEqual(current, received));
  // Joined without a separator, both records above would read "abc". Now the fields match one by
  // one, and ASCII case is ignored in PrimaryFileName as it is in Name.
  CopyWideToField(WIDE("AB"), received[0]->Name);
  CopyWideToField(WIDE("C"), received[0]->PrimaryFileName);
  EXPECT_TRUE(ListsEqual(current, received));
}

TEST_F(LogLines, DetectPolicyChangeLogsEveryListAndSetsTheFlags) {
  PolicyLists current, received;
  received.dnsBlack.push_back(NewItem<DnsBlackItem>());
  received.processWhite.push_back(Make<ProcessWhiteItem>(WIDE("a")));
  current.processWhite.push_back(Make<ProcessWhiteItem>(WIDE("A")));
  ChangeFlags flags;
  // Set beforehand to show that an unchanged side is written back to 0 and not merely left alone.
  flags.whiteListChanged = 1;
  EXPECT_FALSE(DetectPolicyChange(current, received, &flags));
  EXPECT_EQ(flags.whiteListChanged, 0);
  EXPECT_EQ(flags.blackListChanged, 1);
  // The order is fixed: the four white lists, then the four black ones, each as process, IP,
  // registry and DNS. That is why the checks below use index 0 for the process white list and 7
  // for the DNS black list.
  const std::vector<WideString> expected = {
      WIDE("EDRWhitelist:进程白名单未发生变化!"),   WIDE("EDRWhitelist:IP地址白名单未发生变化!"),
      WIDE("EDRWhitelist:注册表白名单未发生变化!"), WIDE("EDRWhitelist:DNS白名单未发生变化!"),
      WIDE("EDRWhitelist:进程黑名单未发生变化!"),   WIDE("EDRWhitelist:IP地址黑名单未发生变化!"),
      WIDE("EDRWhitelist:注册表黑名单未发生变化!"), WIDE("EDRWhitelist:DNS黑名单已发生变化!")};
  EXPECT_EQ(log_.Texts(), expected);

  // A difference in the first list still lets the others be compared.
  log_.Clear();
  // PolicyId takes part in the comparison, so this alone makes the white side differ, while the
  // added default DNS record now matches the received one.
  current.processWhite[0]->PolicyId.Assign(WIDE("x"));
  current.dnsBlack.push_back(NewItem<DnsBlackItem>());
  EXPECT_FALSE(DetectPolicyChange(current, received, &flags));
  EXPECT_EQ(flags.whiteListChanged, 1);
  EXPECT_EQ(flags.blackListChanged, 0);
  const std::vector<WideString> lines = log_.Texts();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], WIDE("EDRWhitelist:进程白名单已发生变化!"));
  EXPECT_EQ(lines[7], WIDE("EDRWhitelist:DNS黑名单未发生变化!"));

  // A cleared PolicyId compares equal to one that was never assigned.
  current.processWhite[0]->PolicyId.Clear();
  EXPECT_TRUE(DetectPolicyChange(current, received, &flags));
  EXPECT_EQ(flags.whiteListChanged + flags.blackListChanged, 0);
}

TEST(UpdateCurrentPolicy, MovesEveryListOverAndLeavesTheReceivedEmpty) {
  PolicyLists current, received;
  current.ipBlack.push_back(NewItem<IpBlackItem>());  // replaced by the empty received list
  received.processWhite = ProcessList({WIDE("b"), WIDE("a"), WIDE("a")});
  received.regKeyBlack.push_back(NewItem<RegKeyBlackItem>());
  CopyWideToField(WIDE("HKCU"), received.regKeyBlack[0]->Regkey);
  // Taken before the update, since the received list gives up its records there. The same address
  // afterwards shows that the record itself changed lists.
  const ProcessWhiteItem* const first = received.processWhite[0].get();
  UpdateCurrentPolicy(current, received);

  ASSERT_EQ(current.processWhite.size(), 3u);
  EXPECT_EQ(current.processWhite[0].get(), first);  // moved, not copied
  EXPECT_EQ(WideString(current.processWhite[0]->Name), WIDE("b"));
  EXPECT_EQ(WideString(current.processWhite[2]->Name), WIDE("a"));
  EXPECT_TRUE(current.ipBlack.empty());
  ASSERT_EQ(current.regKeyBlack.size(), 1u);
  EXPECT_EQ(WideString(current.regKeyBlack[0]->Regkey), WIDE("HKCU"));
  EXPECT_TRUE(AllListsEmpty(received));
}

TEST(ListUpdateMessage, TypeFromTheFlagsInFastWriterForm) {
  // White counts 1 and black counts 2, so both together give 3. The case with neither flag set is
  // not covered.
  const struct {
    int white, black;
    const char* type;
  } cases[] = {{1, 0, "1"}, {0, 1, "2"}, {1, 1, "3"}};
  for (const auto& c : cases) {
    ChangeFlags flags;
    flags.whiteListChanged = c.white;
    flags.blackListChanged = c.black;
    // The whole text is compared, so key order, the lack of spaces and the final newline all
    // matter.
    const std::string expected = std::string("{\"jdata\":[{\"WhiteListUpdateType\":\"") + c.type +
                                 "\"}],\"maxCode\":\"10040150\",\"minCode\":\"10040180\"}\n";
    EXPECT_EQ(WideToUtf8(BuildListUpdateMessage(flags)), expected);
  }
  EXPECT_EQ(FormatHex8(0x10040150), "10040150");
  EXPECT_EQ(FormatHex8(0xAB), "000000ab");
}

}  // namespace
