// The read at a delivery: a file that holds the delivered lists' printed text is compared, not
// parsed, and every file reads as the plain read reads it, lines and lists.
#include "plugin/localfile/printed_lists_match.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_printer.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/localfile/local_policy_writer.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_platform.h"

namespace {

using edr_test::LogCapture;
using edr_test::ReadFileBytes;
using edr_test::TempDir;
using edr_test::WriteFileBytes;
using localfile_test::AppendRecord;
using localfile_test::DescribeLists;
using localfile_test::ListsIdentical;
using localfile_test::RecordsIdentical;
using localfile_test::SetFieldValue;
using localfile_test::Wide;

const FieldSpec& NameField() { return *FindField(ProcessWhiteItem::Layout(), "Name"); }

// One process white rule per value, its Name the value, its PolicyId "p1".
PolicyLists RulesNamed(const std::vector<WideString>& names) {
  PolicyLists lists;
  for (const WideString& name : names) {
    ProcessWhiteItem* rule = AppendRecord(&lists.processWhite);
    SetFieldValue(rule, NameField(), name);
    SetFieldValue(rule, *FindField(ProcessWhiteItem::Layout(), "PolicyId"), WIDE("p1"));
  }
  return lists;
}

std::string Printed(const PolicyLists& lists) {
  std::string text;
  // Small chunks: a chunk's buffer is had at every call, and this is called for every unit.
  PrintPolicyText(
      lists,
      [&text](const char* piece, size_t size) {
        text.append(piece, size);
        return true;
      },
      256);
  return text;
}

// Every code unit on its own between two letters, and a few surrogate pairs.
std::vector<WideString> EveryUnit() {
  std::vector<WideString> names;
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    names.push_back(WideString(WIDE("a")) + static_cast<WCHAR>(unit) + WIDE("b"));
  }
  for (const WCHAR* pair : {WIDE("\U0001F600"), WIDE("\U00010000"), WIDE("\U0010FFFF")}) {
    names.push_back(pair);
  }
  return names;
}

bool IsSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// The printed text of any value reads back as the value whenever it says it does, and it says
// so for every value but a surrogate without its partner (and U+FFFD, taken for one).
TEST(PrintedListsMatch, ThePrintedTextReadsBackWholeWhereverItSaysItDoes) {
  const TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  const std::vector<WideString> names = EveryUnit();
  const PolicyLists written = RulesNamed(names);
  ASSERT_TRUE(WriteLocPlcXml(written, Wide(file)));
  PolicyLists read;
  ASSERT_TRUE(ReadLocPlcXml(Wide(file), &read));
  ASSERT_EQ(read.processWhite.size(), written.processWhite.size());
  const RecordLayout& layout = ProcessWhiteItem::Layout();
  size_t whole = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string text = Printed(RulesNamed({names[i]}));
    const bool says_whole = PrintedTextReadsBackWhole(text.data(), text.size());
    const bool reads_back =
        RecordsIdentical(read.processWhite[i].get(), written.processWhite[i].get(), layout);
    EXPECT_TRUE(reads_back || !says_whole) << localfile_test::Printable(names[i]);
    const bool lone = names[i].size() == 3 && IsSurrogate(names[i][1]);
    EXPECT_EQ(says_whole, !lone && names[i] != WIDE("a\uFFFDb")) << i;
    whole += says_whole ? 1 : 0;
  }
  EXPECT_EQ(whole, names.size() - 0x800 - 1);
}

// A U+FFFD cut at the end of a piece is not read past, and counts as one.
TEST(PrintedListsMatch, AReplacementCutAtTheEndCountsAsOne) {
  const char text[] = "ab\xEF\xBF\xBD";
  EXPECT_TRUE(PrintedTextReadsBackWhole(text, 2));
  EXPECT_FALSE(PrintedTextReadsBackWhole(text, 3));
  EXPECT_FALSE(PrintedTextReadsBackWhole(text, 4));
  EXPECT_FALSE(PrintedTextReadsBackWhole(text, 5));
  EXPECT_TRUE(PrintedTextReadsBackWhole("\xEF\xBB\xBF", 3));
}

// What the file may hold beside the delivered lists: the read at the delivery gives the lists
// and the lines of the plain read, whichever it is.
struct AgainstCase {
  const char* name;
  std::vector<WideString> delivered;
  std::vector<WideString> in_file;  // the names the file is written for
  std::string appended;             // bytes after the written file
  bool no_file;
  bool compared;  // the file is only compared: it holds the delivered lists
};

void PrintTo(const AgainstCase& c, std::ostream* out) { *out << c.name; }

const AgainstCase kAgainstCases[] = {
    {"TheSameLists",
     {WIDE("x.exe"), WIDE("y.exe")},
     {WIDE("x.exe"), WIDE("y.exe")},
     "",
     false,
     true},
    {"ALoneSurrogate", {WIDE("a\xD800z")}, {WIDE("a\xD800z")}, "", false, false},
    {"AReplacementCharacter", {WIDE("a\uFFFDz")}, {WIDE("a\uFFFDz")}, "", false, false},
    {"AnotherOrder",
     {WIDE("y.exe"), WIDE("x.exe")},
     {WIDE("x.exe"), WIDE("y.exe")},
     "",
     false,
     false},
    {"AnotherLetterCase", {WIDE("X.exe")}, {WIDE("x.exe")}, "", false, false},
    {"OneRuleMore", {WIDE("x.exe"), WIDE("y.exe")}, {WIDE("x.exe")}, "", false, false},
    {"BytesAfterTheRoot", {WIDE("x.exe")}, {WIDE("x.exe")}, "\n", false, false},
    {"AComment", {WIDE("x.exe")}, {WIDE("x.exe")}, "<!-- c -->", false, false},
    {"NoFile", {WIDE("x.exe")}, {}, "", true, false},
    {"NoRules", {}, {}, "", false, true},
};

class ReadAgainstTest : public ::testing::TestWithParam<AgainstCase> {
 protected:
  // The lines and the lists of one read, from one earlier rule: a file that holds the
  // delivered lists has them for its lists.
  std::vector<WideString> ReadWith(bool against, PolicyLists* lists, bool* replaced) {
    SetFieldValue(AppendRecord(&lists->regKeyWhite),
                  *FindField(RegKeyWhiteItem::Layout(), "Regkey"), WIDE("old"));
    PolicyLists delivered = RulesNamed(GetParam().delivered);
    const LogCapture log;
    bool holds_delivered = false;
    *replaced = against ? ReadLocPlcXmlAgainst(Wide(file_), delivered, lists, &holds_delivered)
                        : ReadLocPlcXml(Wide(file_), lists);
    EXPECT_EQ(holds_delivered, against && GetParam().compared);
    EXPECT_TRUE(*replaced || !holds_delivered);
    if (holds_delivered) std::swap(*lists, delivered);
    return log.Messages();
  }

  TempDir folder_;
  const std::string file_ = folder_.Join("TrustFile_p1.xml");
};

TEST_P(ReadAgainstTest, ReadsAsThePlainReadReads) {
  const AgainstCase& c = GetParam();
  if (!c.no_file) {
    ASSERT_TRUE(WriteLocPlcXml(RulesNamed(c.in_file), Wide(file_)));
    WriteFileBytes(file_, ReadFileBytes(file_) + c.appended);
  }
  PolicyLists plain, against;
  bool plain_replaced = false, against_replaced = false;
  const std::vector<WideString> lines = ReadWith(false, &plain, &plain_replaced);
  EXPECT_EQ(ReadWith(true, &against, &against_replaced), lines);
  EXPECT_EQ(against_replaced, plain_replaced);
  EXPECT_TRUE(ListsIdentical(against, plain)) << DescribeLists(against) << "\nagainst\n"
                                              << DescribeLists(plain);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadAgainstTest, ::testing::ValuesIn(kAgainstCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
