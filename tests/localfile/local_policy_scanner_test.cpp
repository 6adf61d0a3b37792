// The plain-form read against TinyXML's document: for files of the writer's form and for
// files just outside it, the reader logs the same lines and leaves the same lists as the
// document alone would; the plain form is taken where it should be, so that the fast read
// is the one tested.
#include "plugin/localfile/local_policy_scanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_reader.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using edr_test::LogCapture;
using edr_test::TempDir;
using edr_test::WriteFileBytes;
using localfile_test::AppendRecord;
using localfile_test::DescribeLists;
using localfile_test::ListsIdentical;
using localfile_test::SetFieldValue;
using localfile_test::Wide;

// The three bytes before the declaration are the UTF-8 byte order mark. It belongs to the plain
// form: the case NoByteOrderMark drops only these bytes and is expected to be refused by the scan.
const std::string kPlainHead =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";

// Nothing is added to `items` or checked in them, so a case can hand in broken markup and know
// that the root around it is still whole.
std::string Document(const std::string& items, const std::string& head = kPlainHead) {
  return head + "<WhiteList>\n" + items + "</WhiteList>\n";
}
// A DNS white item (list 3) holding `sub_items`.
std::string DnsItem(const std::string& sub_items) {
  return "    <item WhiteListType=\"3\">\n" + sub_items + "    </item>\n";
}
// The attributes bring their own quotes, which lets a case use single quotes, none at all, or
// leave out the blank between two attributes.
std::string Sub(const std::string& attributes) {
  return "        <subItem " + attributes + " />\n";
}

// A document that ends in the middle of a value.
std::string CutInAValue() {
  // The text xyz occurs once, so its offset plus 2 keeps "xy" and drops the rest: the bytes end in
  // DnsName="xy, with no closing quote, tag or root end.
  const std::string whole = Document(DnsItem(Sub("DnsName=\"xyz\"")));
  return whole.substr(0, whole.find("xyz") + 2);
}

struct ScanCase {
  const char* name;
  std::string bytes;
  // False stands for any result other than ScanResult::kRead, whatever the reason the scan gave
  // the file up.
  bool plain;  // the scan takes it
  // The lists read, as DescribeLists gives them; null where the document's reading is the
  // only reference.
  const char* lists;
};

// GoogleTest prints a failing parameter through this operator, so a failure shows the case's name
// and not the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ScanCase& c) { return out << c.name; }

// One character string too long for PolicyId: a record that carries it is left out, while the
// records beside it are kept.
const std::string kThirtySixCharacters(36, 'p');

const ScanCase kScanCases[] = {
    {"TheWritersForm",
     Document(DnsItem(Sub("DnsType=\"a\" DnsName=\"&amp;&lt;&gt;&quot;&apos;\" PolicyId=\"p\"")) +
              "    <item BlackListType=\"3\" />\n"),
     true, "3:{DnsType=a,DnsName=&<>\"',PolicyId=p}"},
    {"SingleQuotesAroundADoubleQuote", Document(DnsItem(Sub("DnsName='say \"hi\"'"))), true,
     "3:{DnsName=say \"hi\"}"},
    {"ControlCharactersAsTheWriterEscapesThem",
     Document(DnsItem(Sub("DnsName=\"a&#x09;b&#x0A;c&#x0d;\""))), true,
     "3:{DnsName=a\\u0009b\\u000ac\\u000d}"},
    {"TextBeyondAsciiAndAByteOrderMarkInAValue",
     Document(DnsItem(Sub("DnsName=\"\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBB\xBF\""))), true,
     "3:{DnsName=\\u4e2d\\ud83d\\ude00\\ufeff}"},
    {"WindowsLineBreaksBetweenTags",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\r\n"
     "<WhiteList>\r\n<item WhiteListType=\"3\">\r\n<subItem DnsName=\"x\"/>\r\n</item>\r\n"
     "</WhiteList>\r\n",
     true, "3:{DnsName=x}"},
    {"ALaterItemOfAKindReplacesTheEarlier",
     Document(DnsItem(Sub("DnsName=\"first\"")) + DnsItem(Sub("DnsName=\"second\""))), true,
     "3:{DnsName=second}"},
    {"AValueTooLongLeavesItsRecordOut",
     Document(DnsItem(Sub("DnsName=\"long\" PolicyId=\"" + kThirtySixCharacters + "\"") +
                      Sub("DnsName=\"kept\""))),
     true, "3:{DnsName=kept}"},
    {"EmptyItemsAndContentlessSubItems",
     Document("<item BlackListType=\"0\"></item>" +
              DnsItem("<subItem DnsName=\"x\">  \n </subItem>\n<subItem/>\n")),
     true, "3:{DnsName=x}{}"},
    {"AttributesOutOfOrder", Document(DnsItem(Sub("PolicyId=\"p\" DnsType=\"t\" DnsName=\"n\""))),
     true, "3:{DnsType=t,DnsName=n,PolicyId=p}"},
    {"AttributesOutOfOrderAroundAnEmptyOne",
     Document(DnsItem(Sub("DnsName=\"n\" ExtField1=\"\" DnsType=\"t\" PolicyId=\"p\"") +
                      Sub("PolicyId=\"q\" DnsName=\"m\""))),
     true, "3:{DnsType=t,DnsName=n,PolicyId=p}{DnsName=m,PolicyId=q}"},

    // Just outside the plain form: the document reads them.
    {"NoByteOrderMark",
     Document(DnsItem(Sub("DnsName=\"x\"")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"),
     false, "3:{DnsName=x}"},
    {"ALegacyEncoding",
     Document(DnsItem(Sub("DnsName=\"x\xE9\"")),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"),
     false, nullptr},
    {"AComment", Document("<!-- c -->" + DnsItem(Sub("DnsName=\"x\""))), false, "3:{DnsName=x}"},
    {"NumericReferencesBeyondControlCharacters",
     Document(DnsItem(Sub("DnsName=\"&#65;&#x42;&#x00;\""))), false, nullptr},
    {"AnUnknownEntity", Document(DnsItem(Sub("DnsName=\"&nbsp;\""))), false, nullptr},
    {"AnAttributeTwice", Document(DnsItem(Sub("DnsName=\"a\" DnsName=\"b\""))), false, nullptr},
    {"AnUnknownAttribute", Document(DnsItem(Sub("Colour=\"red\" DnsName=\"x\""))), false,
     "3:{DnsName=x}"},
    {"NoBlankBetweenAttributes", Document(DnsItem(Sub("DnsType=\"a\"DnsName=\"b\""))), false,
     nullptr},
    {"TextInAnItem", Document("<item WhiteListType=\"3\">text<subItem DnsName=\"x\"/></item>"),
     false, nullptr},
    {"AnItemOfNoKnownKind", Document("<item WhiteListType=\"7\"><subItem DnsName=\"x\"/></item>"),
     false, ""},
    {"AnItemWithBothKinds",
     Document("<item WhiteListType=\"3\" BlackListType=\"3\"><subItem DnsName=\"x\"/></item>"),
     false, "3:{DnsName=x}"},
    {"ARootAttribute",
     kPlainHead + "<WhiteList v=\"1\">" + DnsItem(Sub("DnsName=\"x\"")) + "</WhiteList>", false,
     "3:{DnsName=x}"},
    {"AnEmptyRoot", Document(""), false, nullptr},
    {"SomethingAfterTheRoot", Document(DnsItem(Sub("DnsName=\"x\""))) + "<more/>", false, nullptr},
    {"IllFormedUtf8InAValue", Document(DnsItem(Sub("DnsName=\"a\xFF\xC0\xAF\""))), false, nullptr},
    {"AnUnescapedBracketInAValue", Document(DnsItem(Sub("DnsName=\"a>b\""))), false, nullptr},
    {"ARawLineBreakInAValue", Document(DnsItem(Sub("DnsName=\"a\r\nb\rc\""))), false, nullptr},
    {"AnUnquotedValue", Document(DnsItem(Sub("DnsName=x"))), false, nullptr},
    {"ASubItemWithAChild", Document(DnsItem("<subItem DnsName=\"x\"><deeper/></subItem>")), false,
     nullptr},
    {"AMismatchedEndTag", Document("<item WhiteListType=\"3\"><subItem DnsName=\"x\"/></items>"),
     false, nullptr},
    {"CutShortInAValue", CutInAValue(), false, nullptr},
    {"AZeroByte", Document(DnsItem(Sub(std::string("DnsName=\"a\0b\"", 13)))), false, nullptr},
};

class LocalPolicyScanTest : public ::testing::TestWithParam<ScanCase> {
 protected:
  // The lines and the lists of one read of the case's file, from one earlier rule.
  std::vector<WideString> ReadWith(bool (*read)(const WideString&, PolicyLists*),
                                   PolicyLists* lists) {
    SetFieldValue(AppendRecord(&lists->regKeyWhite),
                  *FindField(RegKeyWhiteItem::Layout(), "Regkey"), WIDE("old"));
    LogCapture log;
    read(Wide(file_), lists);
    return log.Messages();
  }

  // `file_` is initialized from `folder_`, and members are built in the order of their
  // declaration: keep the folder first.
  TempDir folder_;
  const std::string file_ = folder_.Join("TrustFile_p1.xml");
};

TEST_P(LocalPolicyScanTest, ReadsAsTheDocumentReads) {
  const ScanCase& c = GetParam();
  PolicyLists scanned;
  std::vector<LeftOutRecord> left_out;
  const Status whole = ScanLocalPolicy(c.bytes, &scanned, &left_out, c.bytes.size() + 1);
  EXPECT_EQ(whole.ok(), c.plain);
  // Bytes in memory never fail to be read: what is not read is not of the plain form.
  if (!whole.ok()) {
    EXPECT_EQ(whole.code(), StatusCode::kRefused);
  }
  // The file handed on in small pieces, split at every place: the same outcome.
  for (const size_t piece : {1, 2, 3, 7, 64}) {
    PolicyLists in_pieces;
    std::vector<LeftOutRecord> left_out_in_pieces;
    EXPECT_EQ(ScanLocalPolicy(c.bytes, &in_pieces, &left_out_in_pieces, piece).code(), whole.code())
        << piece;
    if (!whole.ok()) continue;
    EXPECT_TRUE(ListsIdentical(in_pieces, scanned)) << piece;
    EXPECT_EQ(left_out_in_pieces.size(), left_out.size()) << piece;
  }

  WriteFileBytes(file_, c.bytes);
  PolicyLists read, as_document;
  const std::vector<WideString> lines = ReadWith(&ReadLocPlcXml, &read);
  EXPECT_EQ(lines, ReadWith(&ReadLocPlcXmlAsDocument, &as_document));
  EXPECT_TRUE(ListsIdentical(read, as_document)) << DescribeLists(read) << "\nagainst\n"
                                                 << DescribeLists(as_document);
  if (c.lists != nullptr) {
    EXPECT_EQ(DescribeLists(read), c.lists);
  }
}

// The case name becomes the end of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, LocalPolicyScanTest, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The comparison of the two readers would also hold if neither logged anything. This pins the line
// itself: exactly one failure, which names the file and the field that was too long.
TEST(LocalPolicyScan, ARecordLeftOutIsLoggedAsTheDocumentLogsIt) {
  TempDir folder;
  const std::string file = folder.Join("TrustFile_p1.xml");
  WriteFileBytes(file, Document(DnsItem(Sub("PolicyId=\"" + kThirtySixCharacters + "\""))));
  PolicyLists lists;
  LogCapture log;
  ReadLocPlcXml(Wide(file), &lists);
  EXPECT_EQ(log.Count(kLogFailure), 1u);
  EXPECT_TRUE(log.HasWith(kLogFailure, {WIDE("local policy file"), WIDE("PolicyId")}));
}

}  // namespace
