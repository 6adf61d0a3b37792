// The writer: the file's exact bytes and its log lines.
#include "plugin/localfile/local_policy_writer.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_printer.h"
#include "plugin/localfile/text_pieces.h"
#include "plugin/policy/policy_names.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "text/text_convert.h"

namespace {

using edr_test::LogCapture;
using edr_test::LogLine;
using edr_test::ReadFileBytes;
using edr_test::TempDir;
using localfile_test::AppendRecord;
using localfile_test::SetFieldValue;
using localfile_test::Wide;

// One DNS white rule with empty values, every other list empty.
const char kSampleFile[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<WhiteList>\n"
    "    <item WhiteListType=\"0\" />\n"
    "    <item WhiteListType=\"1\" />\n"
    "    <item WhiteListType=\"2\" />\n"
    "    <item WhiteListType=\"3\">\n"
    "        <subItem DnsType=\"\" DnsName=\"\" PolicyId=\"\" ExtField1=\"\" ExtField2=\"\""
    " ExtField3=\"\" />\n"
    "    </item>\n"
    "    <item BlackListType=\"0\" />\n"
    "    <item BlackListType=\"1\" />\n"
    "    <item BlackListType=\"2\" />\n"
    "    <item BlackListType=\"3\" />\n"
    "</WhiteList>\n";

// Two records in each of the eight lists; every value is "list.record.field position".
const char kAllLayoutsFile[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
    "<WhiteList>\n"
    "    <item WhiteListType=\"0\">\n"
    "        <subItem Name=\"0.1.1\" PrimaryFileName=\"0.1.2\" Version=\"0.1.3\""
    " ProductName=\"0.1.4\" Sign=\"0.1.5\" CompanyName=\"0.1.6\" Md5=\"0.1.7\" SHA1=\"0.1.8\""
    " SHA256=\"0.1.9\" Relations=\"0.1.10\" AppType=\"0.1.11\" Fits=\"0.1.12\""
    " PolicyId=\"0.1.13\" ExtField1=\"0.1.14\" ExtField2=\"0.1.15\" ExtField3=\"0.1.16\" />\n"
    "        <subItem Name=\"0.2.1\" PrimaryFileName=\"0.2.2\" Version=\"0.2.3\""
    " ProductName=\"0.2.4\" Sign=\"0.2.5\" CompanyName=\"0.2.6\" Md5=\"0.2.7\" SHA1=\"0.2.8\""
    " SHA256=\"0.2.9\" Relations=\"0.2.10\" AppType=\"0.2.11\" Fits=\"0.2.12\""
    " PolicyId=\"0.2.13\" ExtField1=\"0.2.14\" ExtField2=\"0.2.15\" ExtField3=\"0.2.16\" />\n"
    "    </item>\n"
    "    <item WhiteListType=\"1\">\n"
    "        <subItem IPv4IPv6=\"1.1.1\" address=\"1.1.2\" ProcAssociateType=\"1.1.3\""
    " ProcAssociateNames=\"1.1.4\" PolicyId=\"1.1.5\" ExtField1=\"1.1.6\" ExtField2=\"1.1.7\""
    " ExtField3=\"1.1.8\" />\n"
    "        <subItem IPv4IPv6=\"1.2.1\" address=\"1.2.2\" ProcAssociateType=\"1.2.3\""
    " ProcAssociateNames=\"1.2.4\" PolicyId=\"1.2.5\" ExtField1=\"1.2.6\" ExtField2=\"1.2.7\""
    " ExtField3=\"1.2.8\" />\n"
    "    </item>\n"
    "    <item WhiteListType=\"2\">\n"
    "        <subItem Regkey=\"2.1.1\" Regkeyname=\"2.1.2\" Regkeyvalue=\"2.1.3\""
    " ProcAssociateType=\"2.1.4\" ProcAssociateNames=\"2.1.5\" PolicyId=\"2.1.6\""
    " ExtField1=\"2.1.7\" ExtField2=\"2.1.8\" ExtField3=\"2.1.9\" />\n"
    "        <subItem Regkey=\"2.2.1\" Regkeyname=\"2.2.2\" Regkeyvalue=\"2.2.3\""
    " ProcAssociateType=\"2.2.4\" ProcAssociateNames=\"2.2.5\" PolicyId=\"2.2.6\""
    " ExtField1=\"2.2.7\" ExtField2=\"2.2.8\" ExtField3=\"2.2.9\" />\n"
    "    </item>\n"
    "    <item WhiteListType=\"3\">\n"
    "        <subItem DnsType=\"3.1.1\" DnsName=\"3.1.2\" PolicyId=\"3.1.3\""
    " ExtField1=\"3.1.4\" ExtField2=\"3.1.5\" ExtField3=\"3.1.6\" />\n"
    "        <subItem DnsType=\"3.2.1\" DnsName=\"3.2.2\" PolicyId=\"3.2.3\""
    " ExtField1=\"3.2.4\" ExtField2=\"3.2.5\" ExtField3=\"3.2.6\" />\n"
    "    </item>\n"
    "    <item BlackListType=\"0\">\n"
    "        <subItem Name=\"4.1.1\" PrimaryFileName=\"4.1.2\" Version=\"4.1.3\""
    " ProductName=\"4.1.4\" Sign=\"4.1.5\" CompanyName=\"4.1.6\" Md5=\"4.1.7\" SHA1=\"4.1.8\""
    " SHA256=\"4.1.9\" Relations=\"4.1.10\" AppType=\"4.1.11\" Fits=\"4.1.12\""
    " Disposal=\"4.1.13\" Audit=\"4.1.14\" Alarm=\"4.1.15\" AlarmTitle=\"4.1.16\""
    " AlarmContent=\"4.1.17\" PolicyId=\"4.1.18\" ExtField1=\"4.1.19\" ExtField2=\"4.1.20\""
    " ExtField3=\"4.1.21\" />\n"
    "        <subItem Name=\"4.2.1\" PrimaryFileName=\"4.2.2\" Version=\"4.2.3\""
    " ProductName=\"4.2.4\" Sign=\"4.2.5\" CompanyName=\"4.2.6\" Md5=\"4.2.7\" SHA1=\"4.2.8\""
    " SHA256=\"4.2.9\" Relations=\"4.2.10\" AppType=\"4.2.11\" Fits=\"4.2.12\""
    " Disposal=\"4.2.13\" Audit=\"4.2.14\" Alarm=\"4.2.15\" AlarmTitle=\"4.2.16\""
    " AlarmContent=\"4.2.17\" PolicyId=\"4.2.18\" ExtField1=\"4.2.19\" ExtField2=\"4.2.20\""
    " ExtField3=\"4.2.21\" />\n"
    "    </item>\n"
    "    <item BlackListType=\"1\">\n"
    "        <subItem IPv4IPv6=\"5.1.1\" address=\"5.1.2\" ProcAssociateType=\"5.1.3\""
    " ProcAssociateNames=\"5.1.4\" Disposal=\"5.1.5\" Audit=\"5.1.6\" Alarm=\"5.1.7\""
    " AlarmTitle=\"5.1.8\" AlarmContent=\"5.1.9\" PolicyId=\"5.1.10\" ExtField1=\"5.1.11\""
    " ExtField2=\"5.1.12\" ExtField3=\"5.1.13\" />\n"
    "        <subItem IPv4IPv6=\"5.2.1\" address=\"5.2.2\" ProcAssociateType=\"5.2.3\""
    " ProcAssociateNames=\"5.2.4\" Disposal=\"5.2.5\" Audit=\"5.2.6\" Alarm=\"5.2.7\""
    " AlarmTitle=\"5.2.8\" AlarmContent=\"5.2.9\" PolicyId=\"5.2.10\" ExtField1=\"5.2.11\""
    " ExtField2=\"5.2.12\" ExtField3=\"5.2.13\" />\n"
    "    </item>\n"
    "    <item BlackListType=\"2\">\n"
    "        <subItem Regkey=\"6.1.1\" Regkeyname=\"6.1.2\" Regkeyvalue=\"6.1.3\""
    " ProcAssociateType=\"6.1.4\" ProcAssociateNames=\"6.1.5\" Disposal=\"6.1.6\""
    " Audit=\"6.1.7\" Alarm=\"6.1.8\" AlarmTitle=\"6.1.9\" AlarmContent=\"6.1.10\""
    " PolicyId=\"6.1.11\" ExtField1=\"6.1.12\" ExtField2=\"6.1.13\" ExtField3=\"6.1.14\" />\n"
    "        <subItem Regkey=\"6.2.1\" Regkeyname=\"6.2.2\" Regkeyvalue=\"6.2.3\""
    " ProcAssociateType=\"6.2.4\" ProcAssociateNames=\"6.2.5\" Disposal=\"6.2.6\""
    " Audit=\"6.2.7\" Alarm=\"6.2.8\" AlarmTitle=\"6.2.9\" AlarmContent=\"6.2.10\""
    " PolicyId=\"6.2.11\" ExtField1=\"6.2.12\" ExtField2=\"6.2.13\" ExtField3=\"6.2.14\" />\n"
    "    </item>\n"
    "    <item BlackListType=\"3\">\n"
    "        <subItem DnsType=\"7.1.1\" DnsName=\"7.1.2\" PolicyId=\"7.1.3\""
    " ExtField1=\"7.1.4\" ExtField2=\"7.1.5\" ExtField3=\"7.1.6\" />\n"
    "        <subItem DnsType=\"7.2.1\" DnsName=\"7.2.2\" PolicyId=\"7.2.3\""
    " ExtField1=\"7.2.4\" ExtField2=\"7.2.5\" ExtField3=\"7.2.6\" />\n"
    "    </item>\n"
    "</WhiteList>\n";

// No field is set, yet the sample file expects all six attributes of the record: the writer prints
// empty values as "" and does not skip them.
PolicyLists SampleLists() {
  PolicyLists lists;
  AppendRecord(&lists.dnsWhite);
  return lists;
}

// Fills every field of two records per list with "list.record.field position".
PolicyLists AllLayoutsLists() {
  PolicyLists lists;
  // The lists hold different record types, so the lambda is generic and is instantiated for each
  // of them. The index runs from 0 to 7, the white lists first and then the black ones, and it is
  // the first number of every value.
  ForEachList(lists, [](int index, auto& list) {
    for (int record_number = 1; record_number <= 2; ++record_number) {
      auto* record = AppendRecord(&list);
      // Dereferencing `record` gives a reference type; decay_t strips it down to the class whose
      // static Layout() names the fields.
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        // Positions count from 1. In list 4, record 2, the field at i = 12 gets "4.2.13", which
        // kAllLayoutsFile expects as Disposal. No two fields share a value, so a swapped field,
        // record or list shows up in the bytes.
        const std::string value = std::to_string(index) + "." + std::to_string(record_number) +
                                  "." + std::to_string(i + 1);
        SetFieldValue(record, layout.fields[i], Wide(value));
      }
    }
  });
  return lists;
}

// The log is captured for the whole life of the fixture, so a test that counts lines must allow
// for every write it makes, the ones inside WriteAndRead included.
class LocalPolicyWriterTest : public ::testing::Test {
 protected:
  // The writer's own result is not looked at here: a write that failed shows in the bytes read
  // back or in `log_`.
  std::string WriteAndRead(const PolicyLists& lists) {
    WriteLocPlcXml(lists, Wide(file_));
    return ReadFileBytes(file_);
  }

  // `file_` is built from `folder_`, so the folder must stay declared before it.
  TempDir folder_;
  const std::string file_ = folder_.Join("TrustFile_p1.xml");
  LogCapture log_;
};

// This covers both shapes of an item: the one with a record has a start and an end tag on lines of
// their own, and the seven empty ones close themselves.
TEST_F(LocalPolicyWriterTest, OneEmptyDnsWhiteRuleGivesTheSampleBytes) {
  EXPECT_EQ(WriteAndRead(SampleLists()), kSampleFile);
}

// The attribute order in the file is the field order of each Layout(). Adding, renaming or moving
// a field changes the file's format and fails here until the expected text is changed with it.
TEST_F(LocalPolicyWriterTest, EveryLayoutWithEveryFieldFilled) {
  EXPECT_EQ(WriteAndRead(AllLayoutsLists()), kAllLayoutsFile);
}

// An empty list still gets its item, so the file names all eight kinds in the same order whatever
// the lists hold.
TEST_F(LocalPolicyWriterTest, EmptyListsGiveEightOneLineItems) {
  EXPECT_EQ(WriteAndRead(PolicyLists()),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
            "<WhiteList>\n"
            "    <item WhiteListType=\"0\" />\n"
            "    <item WhiteListType=\"1\" />\n"
            "    <item WhiteListType=\"2\" />\n"
            "    <item WhiteListType=\"3\" />\n"
            "    <item BlackListType=\"0\" />\n"
            "    <item BlackListType=\"1\" />\n"
            "    <item BlackListType=\"2\" />\n"
            "    <item BlackListType=\"3\" />\n"
            "</WhiteList>\n");
}

// Checks how values are quoted as well as how they are escaped. A value without a double quote
// stands between double quotes, and its apostrophe becomes &apos;. A value that holds a double
// quote, such as q"r, stands between single quotes, and the quote inside is still written as
// &quot;. Tab and line feed turn into &#x09; and &#x0A;, so a record never breaks its line, and
// U+4E2D goes out as the UTF-8 bytes E4 B8 AD.
TEST_F(LocalPolicyWriterTest, ReservedAndControlCharactersAreEscapedOnTheirLine) {
  PolicyLists lists;
  DnsWhiteItem* rule = AppendRecord(&lists.dnsWhite);
  SetFieldValue(rule, *FindField(DnsWhiteItem::Layout(), "DnsName"), WIDE("a&b<c>d'e\tf\ng\u4e2d"));
  SetFieldValue(rule, *FindField(DnsWhiteItem::Layout(), "ExtField2"), WIDE("q\"r"));
  const std::string bytes = WriteAndRead(lists);
  EXPECT_NE(bytes.find("        <subItem DnsType=\"\" DnsName=\"a&amp;b&lt;c&gt;d&apos;e&#x09;f"
                       "&#x0A;g\xE4\xB8\xAD\" PolicyId=\"\" ExtField1=\"\" ExtField2='q&quot;r'"
                       " ExtField3=\"\" />\n"),
            std::string::npos)
      << bytes;
  // None of the values holds a carriage return, so one found here would come from the line ends,
  // as when a file is written in text mode on Windows.
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
}

// The long file comes first: if the short text were written over it in place without cutting it
// off, the tail of the old one would remain. The listing shows that no temporary file stays
// either.
TEST_F(LocalPolicyWriterTest, ALongerOldFileIsReplacedWhole) {
  WriteAndRead(AllLayoutsLists());
  EXPECT_EQ(WriteAndRead(SampleLists()), kSampleFile);
  EXPECT_EQ(folder_.Listing(), "TrustFile_p1.xml");
}

TEST_F(LocalPolicyWriterTest, LogsEntryPathAndCompletion) {
  WriteAndRead(SampleLists());
  const std::vector<LogLine> lines = log_.Lines();
  // An ASSERT, because `lines[1]` below would be read out of range if fewer lines had been logged.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(log_.Has(kLogProgress, WIDE("Enter CEDRWhitelist::WriteLocPlcXml()...")));
  // Only the path line is checked by position. The other two are looked for anywhere, so with
  // three lines in all they are the first and the last.
  EXPECT_EQ(lines[1].text, WIDE("EDRWhitelist:") + Wide(file_));
  EXPECT_EQ(lines[1].level, kLogProgress);
  EXPECT_TRUE(log_.Has(kLogProgress, WIDE("Local policy XML file save completion!")));
  EXPECT_EQ(log_.Count(kLogFailure), 0u);
}

// What TinyXML's printer prints for the document of the lists: the writer's bytes must be
// these, though it prints without a document.
std::string PrintedByTinyXml(const PolicyLists& lists) {
  // Nodes made with new are handed over through LinkEndChild: the document owns them from then on
  // and deletes them when it goes out of scope, so nothing here may delete them.
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
  TiXmlNode* const root = document.LinkEndChild(new TiXmlElement("WhiteList"));
  ForEachList(lists, [&](int index, const auto& list) {
    auto* item = new TiXmlElement("item");
    // The kind is split into an attribute name and a number: index 5 gives BlackListType="1".
    // SetAttribute copies both texts, so the temporaries may end with the statement.
    item->SetAttribute(WideToUtf8(ListKindAttribute(index)), WideToUtf8(ListKindText(index)));
    // LinkEndChild links the node itself and not a copy, so `item` can still be given its children
    // after this.
    root->LinkEndChild(item);
    for (const auto& record : list) {
      auto* sub_item = new TiXmlElement("subItem");
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        // Every field is set, an empty one too, and TinyXML keeps attributes in the order they
        // were added, so the printed order is that of the layout.
        sub_item->SetAttribute(layout.fields[i].name,
                               WideToUtf8(FieldOf(record.get(), layout.fields[i]).text()));
      }
      item->LinkEndChild(sub_item);
    }
  });
  // The printer's defaults, four blanks for each level and a line feed after each tag, are what
  // the writer's form is held to; setting another indent or line break here would make the two
  // texts differ.
  TiXmlPrinter printer;
  document.Accept(&printer);
  // The printer puts out no byte order mark, so it is added to match the start of the writer's
  // file.
  return "\xEF\xBB\xBF" + printer.Str();
}

// Every ASCII character, quotes of both kinds, text beyond ASCII, halves of surrogate pairs
// alone, and enough records that the text is written in several pieces.
TEST_F(LocalPolicyWriterTest, PrintsWhatTinyXmlPrintsForTheDocument) {
  WideString every_ascii;
  // Starts at 1 because a zero would end the text, and stops after 0x7F, which makes 127
  // characters.
  for (WCHAR c = 1; c < 0x80; ++c) every_ascii += c;
  const WideString values[] = {every_ascii,
                               WIDE("say \"hi\""),
                               WIDE("it's"),
                               WIDE("\u4e2d\u6587 \U0001F600 \u00e9"),
                               WideString(1, static_cast<WCHAR>(0xD800)) + WIDE("x"),
                               WIDE("y") + WideString(1, static_cast<WCHAR>(0xDC00)),
                               WIDE(""),
                               WideString(1000, u'w')};
  PolicyLists lists;
  // Runs on across fields and records and is never reset. With 13 fields and 8 values, each record
  // starts 5 values further on: the first field is offered values 0, 5, 2, 7, 4, 1, 6, 3 and then
  // 0 again, so every field meets every value within eight records.
  size_t next = 0;
  for (int n = 0; n < 2500; ++n) {
    IpBlackItem* record = AppendRecord(&lists.ipBlack);
    const RecordLayout& layout = IpBlackItem::Layout();
    for (size_t i = 0; i < layout.field_count; ++i) {
      const WideString& value = values[next++ % (sizeof(values) / sizeof(values[0]))];
      // A value as long as the field is wide is left out too, not only longer ones. The field then
      // stays empty, and `next` has moved on all the same.
      if (value.size() < layout.fields[i].width) SetFieldValue(record, layout.fields[i], value);
    }
  }
  // One record with nothing set in another list, so that a second layout and a run of empty values
  // are printed in the same file.
  AppendRecord(&lists.processWhite);
  const std::string expected = PrintedByTinyXml(lists);
  // Guards the point of the test: if the chunk size grew or the records became fewer, the bytes
  // could still match without the text being split several times.
  ASSERT_GT(expected.size(), 3 * kPrintedChunkBytes);
  // Compared inside EXPECT_TRUE, so a mismatch does not print both texts, each longer than three
  // chunks.
  EXPECT_TRUE(WriteAndRead(lists) == expected);
  // The same file is then replaced by the shortest document, the one without any record, and
  // checked in the same way.
  EXPECT_TRUE(WriteAndRead(PolicyLists()) == PrintedByTinyXml(PolicyLists()));
}

// A text that stops with an exception: only a lack of memory is told as one, whatever else
// it throws is told as what it is; either way nothing is staged and nothing is thrown on.
struct StageFailureCase {
  const char* name;
  std::function<void()> fail;
  StatusCode code;
  const WCHAR* line;  // the line that tells what was thrown; null: none
};

void PrintTo(const StageFailureCase& c, std::ostream* os) { *os << c.name; }

class LocalFileStageFailureTest : public ::testing::TestWithParam<StageFailureCase> {};

TEST_P(LocalFileStageFailureTest, StagesNothingAndTellsWhatStoppedIt) {
  TempDir folder;
  const WideString path = Wide(folder.Join("TrustFile_p1.xml"));
  LogCapture log;
  StagedFile staged;
  const Status status = StageLocalFile(
      path,
      [&](const TextPieceSink& sink) {
        sink("<WhiteList>\n", 12);
        GetParam().fail();
        return true;
      },
      &staged);
  EXPECT_EQ(status.code(), GetParam().code);
  EXPECT_FALSE(staged.staged());
  EXPECT_EQ(folder.Listing(), "");
  if (GetParam().line == nullptr) {
    EXPECT_TRUE(log.Messages().empty());
  } else {
    EXPECT_EQ(log.Messages(), std::vector<WideString>{GetParam().line});
    EXPECT_EQ(log.Count(kLogFailure), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LocalFileStageFailureTest,
    ::testing::Values(
        StageFailureCase{"OutOfMemory", [] { throw std::bad_alloc(); }, StatusCode::kOutOfMemory,
                         nullptr},
        StageFailureCase{"StandardException", [] { throw std::runtime_error("the printer broke"); },
                         StatusCode::kUnexpected,
                         WIDE("Writing the local policy file stopped by an unexpected failure: "
                              "the printer broke!")},
        StageFailureCase{"NotAStandardException", [] { throw 7; }, StatusCode::kUnexpected,
                         WIDE("Writing the local policy file stopped by an unexpected failure: "
                              "an exception of unknown kind!")}),
    [](const ::testing::TestParamInfo<StageFailureCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
