// The printer of the local file against the printer as it was first written, byte for byte:
// tricky values, fields at their width, any chunk size, a refused chunk.
#include "plugin/localfile/local_policy_printer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/localfile/local_policy_names.h"
#include "plugin/policy/policy_names.h"
#include "tests/localfile/localfile_test_util.h"
#include "tests/support/xml_escape_reference.h"
#include "text/text_convert.h"

namespace {

using localfile_test::AppendRecord;
using localfile_test::Printable;
using localfile_test::SetFieldValue;

// ` name="value"` as first written: the value converted by the platform, then escaped; in
// single quotes when it holds a double one.
void AppendReferenceAttribute(const std::string& name, const std::string& utf8, std::string* out) {
  const char quote = utf8.find('"') == std::string::npos ? '"' : '\'';
  *out += ' ' + name + '=' + quote + edr_test::ReferenceXmlEscaped(utf8) + quote;
}

// The whole text as the printer first printed it, piece by piece into one string.
std::string ReferenceText(const PolicyLists& lists) {
  std::string out = LocalPolicyXmlDeclaration() + "\n<" + kLocalPolicyRootElement + ">\n";
  ForEachList(lists, [&](int index, const auto& list) {
    out += std::string("    <") + kLocalPolicyItemElement;
    AppendReferenceAttribute(WideToUtf8(ListKindAttribute(index)), WideToUtf8(ListKindText(index)),
                             &out);
    if (list.empty()) {
      out += " />\n";
      return;
    }
    out += ">\n";
    for (const auto& record : list) {
      out += std::string("        <") + kLocalPolicySubItemElement;
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        AppendReferenceAttribute(layout.fields[i].name,
                                 WideToUtf8(FieldOf(record.get(), layout.fields[i]).text()), &out);
      }
      out += " />\n";
    }
    out += std::string("    </") + kLocalPolicyItemElement + ">\n";
  });
  return out + "</" + kLocalPolicyRootElement + ">\n";
}

// What the printer hands on, and in which pieces.
struct Printed {
  bool ok = false;
  std::string text;
  std::vector<size_t> pieces;
};
Printed Print(const PolicyLists& lists, size_t chunk_bytes = kPrintedChunkBytes) {
  Printed printed;
  printed.ok = PrintPolicyText(
      lists,
      [&](const char* piece, size_t size) {
        printed.text.append(piece, size);
        printed.pieces.push_back(size);
        return true;
      },
      chunk_bytes);
  return printed;
}

WideString Units(std::initializer_list<unsigned> units) {
  WideString text;
  for (const unsigned unit : units) text += static_cast<WCHAR>(unit);
  return text;
}

const WideString kTrickyValues[] = {
    WIDE(""),
    WIDE("plain.exe"),
    WIDE("&<>\"'"),
    WIDE("&amp; &#x41;"),
    WIDE("when x > 1 or y < 2"),
    WIDE("say \"hi\", it's"),
    WIDE("it's"),
    WIDE("\t\n\r") + Units({0x01, 0x1F, 0x7F}),
    WIDE("C:\\\u4e2d\u6587\\\u00e9t\u00e9.exe"),
    WIDE("abc\U0001F600defg"),
    Units({0xD800, 'a', 'b', 'c', 'd'}),
    Units({'a', 'b', 'c', 0xDBFF}),
    Units({0xDC00, 0xD800, 0xFFFD, 0xFFFF}),
    // Cut at the terminator when the field takes it: the printer sees "ab".
    WIDE("ab") + Units({0}) + WIDE("cd"),
};

// A value of exactly what a field of `width` holds, `pattern` over and over.
WideString AtWidth(const WideString& pattern, size_t width) {
  WideString value;
  while (value.size() + 1 < width) value += pattern[value.size() % pattern.size()];
  return value;
}

// Every tricky value in every field that takes it, in a record of its own per list kind; then
// a record of every IP black field at its width.
PolicyLists TrickyLists() {
  PolicyLists lists;
  for (const WideString& value : kTrickyValues) {
    ForEachList(lists, [&](int index, auto& list) {
      if (index == kDnsBlackList) return;  // one list left empty
      auto* record = AppendRecord(&list);
      const RecordLayout& layout = std::decay_t<decltype(*record)>::Layout();
      for (size_t i = 0; i < layout.field_count; ++i) {
        if (value.size() < layout.fields[i].width) SetFieldValue(record, layout.fields[i], value);
      }
    });
  }
  IpBlackItem* full = AppendRecord(&lists.ipBlack);
  const WideString pattern = WIDE("a&\"\u00e9\U0001F600") + Units({0xD800}) + WIDE("\u4e2d<");
  for (size_t i = 0; i < IpBlackItem::Layout().field_count; ++i) {
    const FieldSpec& field = IpBlackItem::Layout().fields[i];
    SetFieldValue(full, field, AtWidth(pattern, field.width));
  }
  return lists;
}

TEST(LocalPolicyPrinter, TrickyValuesPrintAsFirstPrinted) {
  for (const WideString& value : kTrickyValues) {
    SCOPED_TRACE(Printable(value));
    PolicyLists lists;
    SetFieldValue(AppendRecord(&lists.regKeyWhite), *FindField(RegKeyWhiteItem::Layout(), "Regkey"),
                  value);
    const Printed printed = Print(lists);
    EXPECT_TRUE(printed.ok);
    EXPECT_EQ(printed.text, ReferenceText(lists));
  }
  const Printed empty = Print(PolicyLists());
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.text, ReferenceText(PolicyLists()));
}

// Pieces of any size give the same text: chunks smaller than a record, smaller than one value
// (a field at its width takes 40959 characters), and the printer's own.
TEST(LocalPolicyPrinter, AnyChunkSizeGivesTheSameText) {
  const PolicyLists lists = TrickyLists();
  const std::string expected = ReferenceText(lists);
  // Sizes about a sub-item's own (a few hundred bytes), so that the end of a chunk's room
  // falls at every place in one, where a sub-item is written whole or checked value by value.
  std::vector<size_t> sizes = {1, 7, 4096, 65536, kPrintedChunkBytes};
  for (size_t chunk_bytes = 96; chunk_bytes < 1200; chunk_bytes += 37) sizes.push_back(chunk_bytes);
  for (const size_t chunk_bytes : sizes) {
    SCOPED_TRACE(chunk_bytes);
    const Printed printed = Print(lists, chunk_bytes);
    EXPECT_TRUE(printed.ok);
    EXPECT_TRUE(printed.text == expected);
    for (const size_t piece : printed.pieces) EXPECT_GT(piece, 0u);
  }
}

// Ordinary records go out in a few large chunks: each but the last at least a chunk, and at
// most what the chunk's room beyond it holds.
TEST(LocalPolicyPrinter, OrdinaryRecordsGoOutInFullChunks) {
  const PolicyLists lists =
      localfile_test::ProcessRules(WIDE("C:\\Program Files\\v\\p.exe"), 20000);
  const Printed printed = Print(lists);
  EXPECT_TRUE(printed.ok);
  ASSERT_GT(printed.text.size(), 3 * kPrintedChunkBytes);
  EXPECT_TRUE(printed.text == ReferenceText(lists));
  ASSERT_GE(printed.pieces.size(), 4u);
  for (size_t i = 0; i + 1 < printed.pieces.size(); ++i) {
    EXPECT_GE(printed.pieces[i], kPrintedChunkBytes);
    EXPECT_LE(printed.pieces[i], kPrintedChunkBytes + kPrintedChunkBytes / 16);
  }
}

TEST(LocalPolicyPrinter, ARefusedChunkStopsThePrint) {
  const PolicyLists lists = TrickyLists();
  int calls = 0;
  const bool printed = PrintPolicyText(
      lists, [&](const char*, size_t) { return ++calls < 2; }, 4096);
  EXPECT_FALSE(printed);
  EXPECT_EQ(calls, 2);
}

}  // namespace
