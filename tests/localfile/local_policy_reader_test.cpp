// The reader: round trips through the writer, leniency and dispatch, failures that keep the
// lists, and values too long for their fields.
#include "plugin/localfile/local_policy_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform_testing.h"
#include "plugin/base/plugin_log.h"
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
using localfile_test::FieldValue;
using localfile_test::ListsIdentical;
using localfile_test::SetFieldValue;
using localfile_test::Wide;

const WideString kReadCompleted = WIDE("Read the local policy XML file to complete!");

// Values that the file must carry unchanged; each fits the narrowest field (9 characters).
const WCHAR* const kAwkwardValues[] = {
    WIDE("&<>\"'"),        WIDE("\t\n\r"), WIDE("\u4e2d\u6587\u89c4\u5219"),
    WIDE("&#x41;"),        WIDE(" sp  "),  WIDE("\U0001F600x"),
    WIDE("\u00e9 \u00c9"), WIDE(""),       WIDE("&amp;lt;"),
    WIDE("plain")};
constexpr size_t kAwkwardValueCount = sizeof(kAwkwardValues) / sizeof(kAwkwardValues[0]);

// Two records in every list, the fields filled from kAwkwardValues in turn.
PolicyLists AwkwardLists() {
  PolicyLists lists;
  size_t next = 0;
  ForEachList(lists, [&](int, auto& list) {
    for (int n = 0; n < 2; ++n) {
      auto* record = AppendRecord(&list);
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        SetFieldValue(record, layout.fields[i], kAwkwardValues[next++ % kAwkwardValueCount]);
      }
    }
  });
  return lists;
}

// The lists that a read must leave alone or replace: one registry key white rule.
PolicyLists EarlierLists() {
  PolicyLists lists;
  SetFieldValue(AppendRecord(&lists.regKeyWhite), *FindField(RegKeyWhiteItem::Layout(), "Regkey"),
                WIDE("old"));
  return lists;
}

class LocalPolicyReaderTest : public ::testing::Test {
 protected:
  void Read() { ReadLocPlcXml(Wide(file_), &current_); }

  TempDir folder_;
  const std::string file_ = folder_.Join("TrustFile_p1.xml");
  PolicyLists current_ = EarlierLists();
  LogCapture log_;
};

TEST_F(LocalPolicyReaderTest, WrittenListsReadBackUnchanged) {
  const PolicyLists written = AwkwardLists();
  WriteLocPlcXml(written, Wide(file_));
  Read();
  EXPECT_TRUE(ListsIdentical(current_, written)) << DescribeLists(current_);
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
}

TEST_F(LocalPolicyReaderTest, FieldsFullToTheirWidthReadBackWhole) {
  PolicyLists written;
  IpWhiteItem* rule = AppendRecord(&written.ipWhite);
  const RecordLayout& layout = IpWhiteItem::Layout();
  SetFieldValue(rule, *FindField(layout, "ProcAssociateNames"), WideString(40959, u'\u4e2d'));
  SetFieldValue(rule, *FindField(layout, "PolicyId"), WideString(35, u'p'));
  SetFieldValue(rule, *FindField(layout, "IPv4IPv6"), WideString(9, u'4'));
  WriteLocPlcXml(written, Wide(file_));
  Read();
  EXPECT_TRUE(ListsIdentical(current_, written));
  EXPECT_EQ(log_.Count(kLogFailure), 0u);
}

// Switches the ANSI code page for one test and back to UTF-8 after it.
class AnsiCodePage {
 public:
  explicit AnsiCodePage(UINT code_page) { switched_ = SetAnsiCodePageForTesting(code_page); }
  ~AnsiCodePage() { SetAnsiCodePageForTesting(CP_UTF8); }
  bool switched() const { return switched_ != FALSE; }

 private:
  BOOL switched_ = FALSE;
};

// Chinese text under the Western code page, accented Latin and an emoji under the Chinese
// one: every character reaches the file and comes back whole, so that the same policy
// delivered again is not taken for a changed one.
class LocalPolicyCodePageTest : public LocalPolicyReaderTest,
                                public ::testing::WithParamInterface<UINT> {};

TEST_P(LocalPolicyCodePageTest, TextOutsideTheCodePageReadsBackWhole) {
  const AnsiCodePage code_page(GetParam());
  ASSERT_TRUE(code_page.switched());
  const PolicyLists written = AwkwardLists();
  WriteLocPlcXml(written, Wide(file_));
  Read();
  EXPECT_TRUE(ListsIdentical(current_, written)) << DescribeLists(current_);
}

// For text that the code page holds, the file's bytes are those that the writer has always
// made, which went through the code page: recorded in testdata/ for each code page.
TEST_P(LocalPolicyCodePageTest, TextWithinTheCodePageKeepsTheFileBytes) {
  const AnsiCodePage code_page(GetParam());
  ASSERT_TRUE(code_page.switched());
  const WCHAR* const within = GetParam() == 1252 ? WIDE("Caf\u00e9 \u00c5ngstr\u00f6m \u00fc\u00df")
                              : GetParam() == 936 ? WIDE("\u8fdb\u7a0b\u767d\u540d\u5355")
                                                  : WIDE("\u8fdb\u7a0b Caf\u00e9 \U0001F600");
  PolicyLists lists;
  ProcessWhiteItem* process = AppendRecord(&lists.processWhite);
  SetFieldValue(process, *FindField(ProcessWhiteItem::Layout(), "Name"), within);
  SetFieldValue(process, *FindField(ProcessWhiteItem::Layout(), "CompanyName"),
                WIDE("A&B <x> \"q\" 'a'"));
  SetFieldValue(AppendRecord(&lists.dnsBlack), *FindField(DnsBlackItem::Layout(), "DnsName"),
                within);
  WriteLocPlcXml(lists, Wide(file_));
  EXPECT_EQ(ReadFileBytes(file_),
            ReadFileBytes(std::string(EDR_LOCALFILE_TESTDATA) + "/within_code_page_" +
                          std::to_string(GetParam()) + ".xml"));
}

INSTANTIATE_TEST_SUITE_P(CodePages, LocalPolicyCodePageTest,
                         ::testing::Values(UINT{CP_UTF8}, UINT{1252}, UINT{936}),
                         [](const auto& info) { return std::to_string(info.param); });

// A small file and the lists that reading it gives, in DescribeLists' form.
struct ReadCase {
  const char* name;
  const char* xml;
  const char* expected;
};
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

const ReadCase kReadCases[] = {
    {"OtherElementNames",
     "<Policy><list WhiteListType=\"3\"><rule DnsName=\"a.com\" ExtField1=\"x\"/></list></Policy>",
     "3:{DnsName=a.com,ExtField1=x}"},
    {"WhiteListTypeDecidesBeforeBlackListType",
     "<WhiteList><item WhiteListType=\"0\" BlackListType=\"0\"><subItem Name=\"n\"/></item>"
     "</WhiteList>",
     "0:{Name=n}"},
    {"UnknownWhiteKindLeavesItToBlackListType",
     "<WhiteList><item WhiteListType=\"7\" BlackListType=\"2\"><subItem Regkey=\"k\"/></item>"
     "</WhiteList>",
     "6:{Regkey=k}"},
    {"LeadingZeroIsNoKind",
     "<WhiteList><item WhiteListType=\"01\"><subItem address=\"a\"/></item></WhiteList>", ""},
    {"LeadingBlankIsNoKind",
     "<WhiteList><item WhiteListType=\" 1\"><subItem address=\"a\"/></item></WhiteList>", ""},
    {"TrailingBlankIsNoKind",
     "<WhiteList><item WhiteListType=\"1 \"><subItem address=\"a\"/></item></WhiteList>", ""},
    {"KindAttributeNamesAreCaseSensitive",
     "<WhiteList><item whitelisttype=\"1\"><subItem address=\"a\"/></item></WhiteList>", ""},
    {"ItemWithoutKindIsSkipped",
     "<WhiteList><item><subItem Name=\"n\"/></item>"
     "<item WhiteListType=\"1\"><subItem address=\"a\"/></item></WhiteList>",
     "1:{address=a}"},
    {"LaterItemOfAKindReplacesEarlierOne",
     "<WhiteList><item BlackListType=\"1\"><subItem address=\"a\"/></item>"
     "<item BlackListType=\"1\"><subItem address=\"b\"/><subItem address=\"c\"/></item>"
     "</WhiteList>",
     "5:{address=b}{address=c}"},
    {"ItemsInAnyOrder",
     "<WhiteList><item BlackListType=\"0\"><subItem Name=\"b\"/></item>"
     "<item WhiteListType=\"0\"><subItem Name=\"w\"/></item></WhiteList>",
     "0:{Name=w} 4:{Name=b}"},
    {"DnsBlackLayoutIgnoresBlackListHandling",
     "<WhiteList><item BlackListType=\"3\"><subItem DnsType=\"1\" DnsName=\"d\" Disposal=\"1\""
     " Audit=\"1\" Alarm=\"1\" AlarmTitle=\"t\" AlarmContent=\"c\"/></item></WhiteList>",
     "7:{DnsType=1,DnsName=d}"},
    {"ProcessBlackLayoutReadsBlackListHandling",
     "<WhiteList><item BlackListType=\"0\"><subItem Name=\"n\" Disposal=\"1\" Audit=\"2\""
     " Alarm=\"3\" AlarmTitle=\"t\" AlarmContent=\"c\" PolicyId=\"p9\"/></item></WhiteList>",
     "4:{Name=n,Disposal=1,Audit=2,Alarm=3,AlarmTitle=t,AlarmContent=c,PolicyId=p9}"},
    {"FieldAttributeNamesAreCaseSensitive",
     "<WhiteList><item WhiteListType=\"0\"><subItem name=\"a\" NAME=\"b\" Name=\"c\""
     " Other=\"d\"/></item></WhiteList>",
     "0:{Name=c}"},
    {"FieldAttributesInAnyOrder",
     "<WhiteList><item WhiteListType=\"3\"><subItem ExtField3=\"z\" Other=\"o\" DnsName=\"d\""
     " DnsType=\"1\" ExtField1=\"x\"/></item></WhiteList>",
     "3:{DnsType=1,DnsName=d,ExtField1=x,ExtField3=z}"},
    {"SubItemWithoutAttributesIsKept",
     "<WhiteList><item WhiteListType=\"0\"><subItem/><subItem Fits=\"f\"/></item></WhiteList>",
     "0:{}{Fits=f}"},
    {"DeclarationCommentsTextAndDeeperElementsArePassedOver",
     "<?xml version=\"1.0\"?><!-- c --><WhiteList>text<!-- c --><item WhiteListType=\"3\">t"
     "<subItem DnsName=\"d\"><deeper DnsName=\"no\"/></subItem></item></WhiteList>",
     "3:{DnsName=d}"},
    {"ReferencesGivePlainCharacters",
     "\xEF\xBB\xBF<WhiteList><item WhiteListType=\"3\"><subItem DnsName=\"a&amp;b&lt;c&gt;"
     "&quot;&apos;&#x4E2D;&#9;\xE6\x96\x87\"/></item></WhiteList>",
     "3:{DnsName=a&b<c>\"'\\u4e2d\\u0009\\u6587}"},
    {"UnknownItemsOnlyEmptyEveryList",
     "<WhiteList><item WhiteListType=\"4\"><subItem Name=\"n\"/></item></WhiteList>", ""},
};

class LocalPolicyReadCaseTest : public LocalPolicyReaderTest,
                                public ::testing::WithParamInterface<ReadCase> {};

TEST_P(LocalPolicyReadCaseTest, ReadsTheFile) {
  WriteFileBytes(file_, GetParam().xml);
  Read();
  EXPECT_EQ(DescribeLists(current_), GetParam().expected);
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
  EXPECT_EQ(log_.Count(kLogFailure), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, LocalPolicyReadCaseTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be used, and the message that says so. A null message stands for the
// load failure, which names the path.
struct FailureCase {
  const char* name;
  const char* bytes;  // null: no file at all
  const char* message;
  uint32_t level;
};
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

const FailureCase kFailureCases[] = {
    {"NoFile", nullptr, nullptr, kLogProgress},
    {"ZeroBytes", "", nullptr, kLogProgress},
    {"OnlyByteOrderMark", "\xEF\xBB\xBF", nullptr, kLogProgress},
    {"Malformed", "<WhiteList><item WhiteListType=\"0\">", nullptr, kLogProgress},
    {"MismatchedEndTag", "<WhiteList><item></WhiteList>", nullptr, kLogProgress},
    {"CutShort",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<WhiteList>\n"
     "    <item WhiteListType=\"0\" />\n    <item White",
     nullptr, kLogProgress},
    {"OnlyDeclaration", "<?xml version=\"1.0\" ?>", "pRoot==NULL", kLogFailure},
    {"ByteOrderMarkAndDeclaration",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n", "pRoot==NULL",
     kLogFailure},
    {"RootWithoutChildren", "<WhiteList />", "pItem1==NULL", kLogFailure},
    {"RootWithOnlyTextAndComments", "<WhiteList>text<!-- c --></WhiteList>", "pItem1==NULL",
     kLogFailure},
};

class LocalPolicyFailureTest : public LocalPolicyReaderTest,
                               public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LocalPolicyFailureTest, KeepsTheListsAndSaysWhy) {
  if (GetParam().bytes != nullptr) WriteFileBytes(file_, GetParam().bytes);
  const std::string before = DescribeLists(current_);
  Read();
  EXPECT_EQ(DescribeLists(current_), before);
  const WideString message = GetParam().message != nullptr
                                 ? Wide(GetParam().message)
                                 : WIDE("Load XML failure! path=") + Wide(file_);
  EXPECT_TRUE(log_.Has(GetParam().level, message));
  EXPECT_FALSE(log_.Has(kLogProgress, kReadCompleted));
}

INSTANTIATE_TEST_SUITE_P(Files, LocalPolicyFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What stands at the file's path and is not a regular file: `make` puts it there.
struct NotAFileCase {
  const char* name;
  void (*make)(const std::string& path);
  const WCHAR* kind;  // as the failure line names it
  bool needs_fifo_or_link;
};
void PrintTo(const NotAFileCase& c, std::ostream* out) { *out << c.name; }

const NotAFileCase kNotAFileCases[] = {
    {"Folder", [](const std::string& path) { std::filesystem::create_directory(path); },
     WIDE("a folder"), false},
    // No writer ever comes: an open that waited for one would hang the delivery for good.
    {"Fifo", [](const std::string& path) { edr_test::MakeFifo(path, 0644); }, WIDE("a pipe"), true},
    // Gives zero bytes for as long as it is read.
    {"LinkToADevice",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
     WIDE("a device"), true},
};

class LocalPolicyNotAFileTest : public LocalPolicyReaderTest,
                                public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(LocalPolicyNotAFileTest, IsNotReadAndCountsAsUnreadable) {
  GetParam().make(file_);
  const std::string before = DescribeLists(current_);
  for (const auto read : {&ReadLocPlcXml, &ReadLocPlcXmlAsDocument}) {
    edr_test::FifoWatchdog watchdog(file_);
    log_.Clear();
    read(Wide(file_), &current_);
    EXPECT_FALSE(watchdog.Stop()) << "the read waited for a writer of the fifo";
    EXPECT_EQ(DescribeLists(current_), before);
    EXPECT_TRUE(log_.HasWith(kLogFailure, {WIDE("Local policy XML file not read"), GetParam().kind,
                                           WIDE("path=") + Wide(file_)}));
    EXPECT_TRUE(log_.Has(kLogProgress, WIDE("Load XML failure! path=") + Wide(file_)));
    EXPECT_FALSE(log_.Has(kLogProgress, kReadCompleted));
  }
}

INSTANTIATE_TEST_SUITE_P(Places, LocalPolicyNotAFileTest,
                         ::testing::ValuesIn(edr_test::CasesThatCanBeMade(kNotAFileCases)),
                         [](const auto& info) { return std::string(info.param.name); });

// TinyXML steps over the bytes after a multi-byte lead byte: at the end of a file cut short
// inside a value, over the terminating zero and on past the text (valgrind: "Invalid read ...
// 0 bytes after a block of size 786"). Here the file is unreadable and nothing is read past
// it (valgrind runs this test; see CMakeLists.txt).
TEST_F(LocalPolicyReaderTest, ALeadByteAtTheEndIsNotReadPast) {
  const std::string bytes = ReadFileBytes(std::string(EDR_LOCALFILE_TESTDATA) +
                                          "/unterminated_value_after_lead_byte.xml");
  ASSERT_EQ(bytes.size(), 785u);
  WriteFileBytes(file_, bytes);
  const std::string before = DescribeLists(current_);
  Read();
  EXPECT_EQ(DescribeLists(current_), before);
  EXPECT_TRUE(log_.Has(kLogProgress, WIDE("Load XML failure! path=") + Wide(file_)));
}

std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

// A file nested deeper than TinyXML's recursive parse can go is refused before it is parsed,
// with its reason, and is then unreadable as a malformed one is.
TEST_F(LocalPolicyReaderTest, AFileNestedTooDeepIsRefusedAsUnreadable) {
  for (const size_t levels : {size_t{257}, size_t{100000}}) {
    log_.Clear();
    WriteFileBytes(file_,
                   "\xEF\xBB\xBF<WhiteList><item WhiteListType=\"3\"><subItem DnsName=\"d\">" +
                       Repeat("<x>", levels - 3) + Repeat("</x>", levels - 3) +
                       "</subItem></item></WhiteList>");
    const std::string before = DescribeLists(current_);
    Read();
    EXPECT_EQ(DescribeLists(current_), before);
    EXPECT_TRUE(log_.Has(
        kLogFailure,
        WIDE("Local policy XML file refused: its elements nest deeper than 256 levels! path=") +
            Wide(file_)));
    EXPECT_TRUE(log_.Has(kLogProgress, WIDE("Load XML failure! path=") + Wide(file_)));
    EXPECT_FALSE(log_.Has(kLogProgress, kReadCompleted));
  }
}

// ` x0="1" x1="1" ...`: `count` attributes that no layout names.
std::string UnknownAttributes(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += " x" + std::to_string(i) + "=\"1\"";
  return text;
}

// An element with more attributes than the file has names for (kMaxXmlAttributes) is damage:
// refused with its reason before it is parsed, whichever element it is, and the file is then
// unreadable as a malformed one is, by either reader. The 60,000 attributes of one sub-item
// once took TinyXML most of a minute, each looked up among those before it.
TEST_F(LocalPolicyReaderTest, AnElementOfMoreAttributesThanTheFileHasNamesForIsRefused) {
  const std::string head = "\xEF\xBB\xBF<WhiteList>";
  WriteFileBytes(file_,
                 head + "<item WhiteListType=\"3\"><subItem DnsName=\"kept\"/></item></WhiteList>");
  ASSERT_TRUE(ReadLocPlcXml(Wide(file_), &current_));
  ASSERT_EQ(DescribeLists(current_), "3:{DnsName=kept}");
  const std::string files[] = {
      head + "<item WhiteListType=\"3\"><subItem DnsName=\"d\"" + UnknownAttributes(34) +
          "/></item></WhiteList>",
      head + "<item WhiteListType=\"3\"><subItem DnsName=\"d\"" + UnknownAttributes(60000) +
          "/></item></WhiteList>",
      head + "<item WhiteListType=\"3\"" + UnknownAttributes(34) +
          "><subItem DnsName=\"d\"/></item></WhiteList>",
      "\xEF\xBB\xBF<WhiteList" + UnknownAttributes(35) +
          "><item WhiteListType=\"3\"><subItem DnsName=\"d\"/></item></WhiteList>",
  };
  for (const std::string& file : files) {
    WriteFileBytes(file_, file);
    for (const auto read : {&ReadLocPlcXml, &ReadLocPlcXmlAsDocument}) {
      log_.Clear();
      EXPECT_FALSE(read(Wide(file_), &current_));
      EXPECT_EQ(DescribeLists(current_), "3:{DnsName=kept}");
      EXPECT_EQ(log_.Messages(),
                (std::vector<WideString>{
                    WIDE("Local policy XML file refused: an element of it has more than 34 "
                         "attributes! path=") +
                        Wide(file_),
                    WIDE("Load XML failure! path=") + Wide(file_)}));
      EXPECT_EQ(log_.Count(kLogFailure), 1u);
    }
  }
}

// As many attributes as the file has names for are read as ever: the names that the layout
// does not know are passed over, by either reader alike.
TEST_F(LocalPolicyReaderTest, AnElementOfAsManyAttributesAsTheFileHasNamesForIsRead) {
  WriteFileBytes(file_, "\xEF\xBB\xBF<WhiteList" + UnknownAttributes(34) +
                            "><item WhiteListType=\"3\"" + UnknownAttributes(33) +
                            "><subItem DnsName=\"d\"" + UnknownAttributes(33) +
                            "/></item></WhiteList>");
  for (const auto read : {&ReadLocPlcXml, &ReadLocPlcXmlAsDocument}) {
    log_.Clear();
    EXPECT_TRUE(read(Wide(file_), &current_));
    EXPECT_EQ(DescribeLists(current_), "3:{DnsName=d}");
    EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
    EXPECT_EQ(log_.Count(kLogFailure), 0u);
  }
}

TEST_F(LocalPolicyReaderTest, AFileNested256DeepIsRead) {
  WriteFileBytes(file_, "<WhiteList><item WhiteListType=\"3\"><subItem DnsName=\"d\">" +
                            Repeat("<x a='>'/><x>", 253) + Repeat("</x>", 253) +
                            "</subItem></item></WhiteList>");
  Read();
  EXPECT_EQ(DescribeLists(current_), "3:{DnsName=d}");
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
  EXPECT_EQ(log_.Count(kLogFailure), 0u);
}

// What TinyXML's LoadFile made of a file's bytes, the reader still makes: CR LF and a lone CR
// become LF (values included), and the text ends at its first zero byte.
TEST_F(LocalPolicyReaderTest, LineBreaksAndZeroBytesAsTheLoaderHadThem) {
  WriteFileBytes(file_, std::string("<WhiteList>\r\n<item WhiteListType=\"3\">\r"
                                    "<subItem DnsName=\"a\r\nb\rc\n\rd\"/></item></WhiteList>") +
                            '\0' + "<more>");
  Read();
  EXPECT_EQ(DescribeLists(current_), "3:{DnsName=a\\u000ab\\u000ac\\u000a\\u000ad}");
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
}

// The file is opened by its wide path: a plcId that the ANSI code page cannot spell names a
// file that is written and read back, whatever text the policy holds.
TEST_F(LocalPolicyReaderTest, APathOutsideTheCodePageIsReadByItsWidePath) {
  const AnsiCodePage code_page(1252);
  ASSERT_TRUE(code_page.switched());
  const WideString path = Wide(folder_.path()) + EDR_PATH_SEPARATOR +
                          WIDE("TrustFile_\u7b56\u7565-\u4e00\U0001F600.xml");
  const PolicyLists written = AwkwardLists();
  ASSERT_TRUE(WriteLocPlcXml(written, path));
  ASSERT_TRUE(PathFileExistsW(path.c_str()));
  ReadLocPlcXml(path, &current_);
  EXPECT_TRUE(ListsIdentical(current_, written)) << DescribeLists(current_);
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
  EXPECT_EQ(log_.Count(kLogFailure), 0u);
}

// One value of `length` characters in a field, between two short records of the same item.
struct LongValueCase {
  const char* name;
  const char* kind;  // the item's kind attribute and value
  int list_index;
  const char* field;
  size_t length;
  bool kept;
};
void PrintTo(const LongValueCase& c, std::ostream* out) { *out << c.name; }

const LongValueCase kLongValueCases[] = {
    {"PolicyIdOf35IsKept", "WhiteListType=\"0\"", 0, "PolicyId", 35, true},
    {"PolicyIdOf36IsDropped", "WhiteListType=\"0\"", 0, "PolicyId", 36, false},
    {"IPv4IPv6Of9IsKept", "BlackListType=\"1\"", 5, "IPv4IPv6", 9, true},
    {"IPv4IPv6Of10IsDropped", "BlackListType=\"1\"", 5, "IPv4IPv6", 10, false},
    {"ProcAssociateNamesOf40959IsKept", "WhiteListType=\"2\"", 2, "ProcAssociateNames", 40959,
     true},
    {"ProcAssociateNamesOf40960IsDropped", "WhiteListType=\"2\"", 2, "ProcAssociateNames", 40960,
     false},
    {"AlarmTitleOf256IsDropped", "BlackListType=\"2\"", 6, "AlarmTitle", 256, false},
    {"DnsNameOf2000IsDropped", "BlackListType=\"3\"", 7, "DnsName", 2000, false},
};

// The ExtField1 values of one list's records, joined by commas.
std::string Tags(const PolicyLists& lists, int list_index) {
  std::string tags;
  ForEachList(lists, [&](int index, const auto& list) {
    if (index != list_index) return;
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    for (const auto& record : list) {
      const WideString tag = FieldValue(record.get(), *FindField(Item::Layout(), "ExtField1"));
      tags += (tags.empty() ? "" : ",") + std::string(tag.begin(), tag.end());
    }
  });
  return tags;
}

class LocalPolicyLongValueTest : public LocalPolicyReaderTest,
                                 public ::testing::WithParamInterface<LongValueCase> {};

TEST_P(LocalPolicyLongValueTest, ATooLongValueDropsItsRecordWithALogLine) {
  const LongValueCase& c = GetParam();
  WriteFileBytes(file_, std::string("<WhiteList><item ") + c.kind +
                            "><subItem ExtField1=\"before\"/>"
                            "<subItem ExtField1=\"long\" " +
                            c.field + "=\"" + std::string(c.length, 'v') +
                            "\"/><subItem ExtField1=\"after\"/>"
                            "</item></WhiteList>");
  Read();
  EXPECT_EQ(Tags(current_, c.list_index), c.kept ? "before,long,after" : "before,after");
  EXPECT_TRUE(log_.Has(kLogProgress, kReadCompleted));
  const bool logged = log_.HasWith(
      kLogFailure, {Wide(ListName(c.list_index)), Wide(std::string("field=") + c.field),
                    Wide("length=" + std::to_string(c.length))});
  EXPECT_EQ(logged, !c.kept);
  EXPECT_EQ(log_.Count(kLogFailure), c.kept ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Values, LocalPolicyLongValueTest, ::testing::ValuesIn(kLongValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalPolicyReaderTest, ASurrogatePairCountsAsTwoCharacters) {
  // 1022 characters and one pair make 1024 code units: one more than DnsName holds.
  std::string value(1022, 'd');
  value += "\xF0\x9F\x98\x80";
  WriteFileBytes(file_,
                 "\xEF\xBB\xBF<W><i WhiteListType=\"3\"><s ExtField1=\"short\" DnsName=\"dd\"/>"
                 "<s ExtField1=\"long\" DnsName=\"" +
                     value + "\"/></i></W>");
  Read();
  EXPECT_EQ(Tags(current_, kDnsWhiteList), "short");
  EXPECT_TRUE(log_.HasWith(kLogFailure,
                           {WIDE("DNS white list"), WIDE("field=DnsName"), WIDE("length=1024")}));
}

}  // namespace
