// Writing the current lists into the eight policy tables and clearing a policy's rows,
// through the real store library, read back with SQLite.
#include "plugin/store/policy_tables.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"
#include "plugin/store/sql_text.h"
#include "plugin/store/table_schemas.h"
#include "tests/store/policy_lists_maker.h"
#include "tests/store/store_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/policy_table_write.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/system_utf8.h"
#include "text/text_convert.h"

namespace store_test {
namespace {

using edr_test::ColumnNames;
using edr_test::ExecSql;
using edr_test::FileExists;
using edr_test::kPolicyTables;
using edr_test::LogCapture;
using edr_test::QueryRows;
using edr_test::SqlRow;
using edr_test::TableExists;

// The tests use one list index for kPolicyTables, kCounts, LayoutOf and PolicyTable alike, so a
// list added without its table name would send kPolicyTables[index] past its end.
static_assert(kPolicyTables.size() == kListCount, "one policy table per list");

// The visitor is generic, so Item is a different record type at each list. Only the static type of
// the list is used, which is why an empty PolicyLists will do. The index has to be one that
// ForEachList visits, since the pointer stays null for any other.
const RecordLayout& LayoutOf(int index) {
  const RecordLayout* layout = nullptr;
  PolicyLists lists;
  ForEachList(lists, [&](int i, auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    if (i == index) layout = &Item::Layout();
  });
  return *layout;
}

// Every row of table `index` holds the records of MakeLists(counts, value), numbered from
// `first_id` on, each field in its column, numbers as integers.
void ExpectTableHolds(const AgentFolder& folder, int index, int count, int64_t first_id,
                      const ValueOf& value) {
  // The callers loop over tables, so a failure below needs the table's name to be of use.
  SCOPED_TRACE(kPolicyTables[index]);
  const RecordLayout& layout = LayoutOf(index);
  const std::vector<SqlRow> rows = QueryRows(
      folder.DatabasePath(), std::string("SELECT * FROM ") + kPolicyTables[index] + " ORDER BY id");
  // Guards the indexing of rows below. A failed ASSERT leaves only this helper, so the calling
  // test goes on with its next table.
  ASSERT_EQ(rows.size(), static_cast<size_t>(count));
  for (int r = 0; r < count; ++r) {
    const SqlRow& row = rows[static_cast<size_t>(r)];
    // One column more than the record has fields: the id comes first, which is also why field f is
    // read from row[f + 1].
    ASSERT_EQ(row.size(), layout.field_count + 1);
    EXPECT_EQ(row[0].type, SQLITE_INTEGER);
    // The ids must run without a gap in record order: three records from first_id 2 are "2", "3"
    // and "4".
    EXPECT_EQ(row[0].text, std::to_string(first_id + r));
    for (size_t f = 0; f < layout.field_count; ++f) {
      const FieldSpec& field = layout.fields[f];
      EXPECT_EQ(row[f + 1].text, value(index, r, f, field)) << field.column;
      // The INSERT puts quotes around numbers too, so an integer here shows that the column's
      // declared type converted the text on the way in. Comparing the text alone would not notice
      // a column declared as TEXT.
      EXPECT_EQ(row[f + 1].type, IsNumberField(field.name) ? SQLITE_INTEGER : SQLITE_TEXT)
          << field.column;
    }
  }
}

TEST(WritePolicyTablesTest, FirstWriteFillsEveryColumnOfAllEightTables) {
  const AgentFolder folder;
  const LogCapture log;
  const PolicyLists lists = MakeLists(kCounts, DistinctValue);
  int64_t counter = -7;

  EXPECT_NE(WritePolicyTablesForTest(lists, 1, 1, &counter), 0);

  EXPECT_EQ(log.Count(kLogProgress, kBatchSucceeded), 1u);
  for (int index = 0; index < kListCount; ++index) {
    // The columns after id are the record's fields in field order.
    std::vector<std::string> columns = {"id"};
    const RecordLayout& layout = LayoutOf(index);
    for (size_t f = 0; f < layout.field_count; ++f) columns.push_back(layout.fields[f].column);
    EXPECT_EQ(ColumnNames(folder.DatabasePath(), kPolicyTables[index]), columns);
    ExpectTableHolds(folder, index, kCounts[index], 2, DistinctValue);
  }
  EXPECT_EQ(counter, 1 + kCounts[kDnsBlackList]);  // the DNS black table was numbered last
}

TEST(WritePolicyTablesTest, OnlyTheChangedSideIsWritten) {
  const AgentFolder folder;
  const PolicyLists lists = MakeLists(kCounts, DistinctValue);
  int64_t counter = 0;

  EXPECT_NE(WritePolicyTablesForTest(lists, 0, 1, &counter), 0);

  for (int index = 0; index < kListCount; ++index) {
    EXPECT_EQ(TableExists(folder.DatabasePath(), kPolicyTables[index]), IsBlackList(index))
        << kPolicyTables[index];
  }
  ExpectTableHolds(folder, kIpBlackList, kCounts[kIpBlackList], 2, DistinctValue);
}

TEST(WritePolicyTablesTest, AnEmptyListGetsItsTableButNoRows) {
  const AgentFolder folder;
  std::array<int, kListCount> counts = kCounts;
  counts[kRegKeyWhiteList] = 0;
  const PolicyLists lists = MakeLists(counts, DistinctValue);
  int64_t counter = 0;
  EXPECT_NE(WritePolicyTablesForTest(lists, 1, 0, &counter), 0);
  EXPECT_TRUE(TableExists(folder.DatabasePath(), "REGKEY_WHITELIST"));
  ExpectTableHolds(folder, kRegKeyWhiteList, 0, 2, DistinctValue);
  ExpectTableHolds(folder, kDnsWhiteList, counts[kDnsWhiteList], 2, DistinctValue);
}

TEST(WritePolicyTablesTest, NoChangedSideSendsNothing) {
  const AgentFolder folder;
  const LogCapture log;
  int64_t counter = 0;
  EXPECT_EQ(WritePolicyTablesForTest(MakeLists(kCounts, DistinctValue), 0, 0, &counter), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

TEST(WritePolicyTablesTest, ASecondWriteAppendsWithNewIds) {
  const AgentFolder folder;
  const PolicyLists lists = MakeLists(kCounts, DistinctValue);
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(lists, 1, 1, &counter), 0);
  ASSERT_NE(WritePolicyTablesForTest(lists, 1, 0, &counter), 0);

  // Table with ids 2..4 from the first write: the second write starts at 4 + 2.
  const std::vector<SqlRow> ids =
      QueryRows(folder.DatabasePath(), "SELECT id FROM PROCESS_WHITELIST ORDER BY id");
  std::vector<std::string> got;
  got.reserve(ids.size());
  for (const SqlRow& row : ids) got.push_back(row[0].text);
  EXPECT_EQ(got, (std::vector<std::string>{"2", "3", "4", "6", "7", "8"}));
  // The black tables were not written again.
  EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT id FROM IP_BLACKLIST").size(),
            static_cast<size_t>(kCounts[kIpBlackList]));
}

TEST(WritePolicyTablesTest, RowsAreNumberedAfterTheHighestIdInTheTable) {
  const AgentFolder folder;
  ExecSql(folder.DatabasePath(), PolicyTable(kDnsWhiteList).createStatement);
  ExecSql(folder.DatabasePath(), "INSERT INTO dns_whitelist(id) VALUES(41)");
  const ValueOf value = DistinctValue;
  std::array<int, kListCount> counts{};
  counts[kDnsWhiteList] = 2;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(MakeLists(counts, value), 1, 0, &counter), 0);
  EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT id FROM dns_whitelist WHERE id > 41").size(),
            2u);
  EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT min(id) FROM dns_whitelist WHERE id > 41")
                .at(0)
                .at(0)
                .text,
            "43");
  EXPECT_EQ(counter, 44);
}

TEST(BuildInsertTest, QuotesEveryValueWithItsQuotesDoubled) {
  const PolicyLists lists =
      MakeLists({0, 0, 0, 0, 0, 0, 0, 1}, [](int, int, size_t f, const FieldSpec&) {
        // Indexed by field, one entry for each of the six DNS black fields; a field added to that
        // record needs a value here and in the expected statement. The entry that already holds
        // two quotes must come out with four, as doubling applies to each quote regardless of its
        // neighbour.
        const char* const values[] = {"1", "it's.example", "p1", "", "a''b", "中"};
        return std::string(values[f]);
      });
  EXPECT_EQ(BuildInsert(kDnsBlackList, *lists.dnsBlack[0], 7),
            "INSERT INTO dns_blacklist VALUES('7','1','it''s.example','p1','','a''''b','中');");
}

// The statement as it was built value by value: each value cut at its field's width and
// first terminator, converted by the system by itself, then quoted.
std::string ReferenceInsert(int list_index, const RecordLayout& layout, const void* record,
                            int64_t id) {
  std::string statement = std::string("INSERT INTO ") + PolicyTable(list_index).insertName +
                          " VALUES('" + std::to_string(id) + "'";
  // Each value is cut and converted apart from the others, so half a surrogate pair at the end of
  // one value cannot affect the text that follows. BuildInsert has to give the same bytes although
  // it works in one pass.
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldText& text = FieldOf(record, layout.fields[i]);
    // The length is bounded by the width, since a field filled to its full width need not have a
    // terminator within it.
    const size_t length = WideLength(text.c_str(), layout.fields[i].width);
    statement += ',';
    AppendSqlQuoted(edr_test::SystemUtf8(WideString(text.c_str(), length)), &statement);
  }
  return statement + ");";
}

// Values that test the one-pass builder: every form of character, lone surrogates, quotes, a
// terminator inside, and lengths at and beyond the widths of the narrow fields (10, 16, 36 and
// 256), a surrogate pair across each of those cuts.
std::vector<WideString> TrickyValues() {
  // The last value is built with its length given, 3 + 1 + 20 = 24 characters; from the bare
  // literal the string would end at the terminator and the text behind it would never reach the
  // builder.
  std::vector<WideString> values = {
      WideString(),
      WIDE("plain"),
      WIDE("it's 'quoted' ''"),
      WIDE("caf\u00E9 \u4E2D\u6587 \uFFFF"),
      {'a', 0xD83D, 0xDE00, 'b'},
      {0xD800, 'x', 0xDC00},
      {'\'', 0xDBFF},
      WideString(WIDE("cut\0after the terminator"), 24),
  };
  for (const size_t width : {size_t{10}, size_t{16}, size_t{36}, size_t{256}}) {
    // For width 10 these are 9, 10 and 11 characters: one short of the width, exactly at it, and
    // one that has to lose its last character.
    for (const size_t length : {width - 1, width, width + 1}) {
      values.emplace_back(length, static_cast<WCHAR>('a' + length % 26));
    }
    // Puts the high surrogate in the last place inside the width and the low one just outside. For
    // width 10, nine letters fill places 0 to 8, 0xD83D is at 9 and 0xDE00 at 10, so the cut
    // leaves a lone surrogate. In wider fields the pair stays whole and the quote behind it must
    // be doubled.
    WideString across(width - 1, 'p');
    across += WideString{0xD83D, 0xDE00, '\'', 'q'};
    values.push_back(across);
  }
  return values;
}

TEST(BuildInsertTest, GivesTheValueByValueBytesForTrickyValues) {
  for (const WideString& value : TrickyValues()) {
    SCOPED_TRACE(edr_test::SystemUtf8(value));
    PolicyLists lists;
    ForEachList(lists, [&](int index, auto& list) {
      using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
      const RecordLayout& layout = Item::Layout();
      auto item = NewItem<Item>();
      // As the value stands (up to a terminator), beyond the width of the narrower fields.
      for (size_t f = 0; f < layout.field_count; ++f) {
        // The size is passed along so that a terminator inside the value, and what follows it, get
        // into the field. Cutting is then left to BuildInsert, which is what the comparison tests.
        FieldOf(item.get(), layout.fields[f]).Assign(value.c_str(), value.size());
      }
      // The id does not fit in 32 bits, so a builder that narrowed it would differ from the
      // reference.
      EXPECT_EQ(BuildInsert(index, *item, 1234567890123),
                ReferenceInsert(index, layout, item.get(), 1234567890123))
          << PolicyTable(index).insertName;
    });
  }
}

// A quote, a character beyond ASCII or a lone surrogate at every position of values about the
// steps of the plain copy (4, 8, 16 units): quoted as the system's UTF-8 with its quotes
// doubled, within the room it may take and never past it.
TEST(SqlTextTest, AStopAtEveryPositionIsQuotedAsTheSystemConverts) {
  for (const size_t size :
       {size_t{1}, size_t{5}, size_t{8}, size_t{15}, size_t{16}, size_t{17}, size_t{33}}) {
    const WideString run(size, WIDE('r'));
    for (const WCHAR unit : {WCHAR{'\''}, WCHAR{0xE9}, WCHAR{0x4E2D}, WCHAR{0xD800}, WCHAR{'r'}}) {
      for (size_t at = 0; at < size; ++at) {
        WideString value(run);
        value[at] = unit;
        SCOPED_TRACE(::testing::Message() << unsigned{unit} << " at " << at << " of " << size);
        const size_t room = SqlQuotedMostBytes(value.size());
        std::string buffer(room + 4, '#');
        const char* const end = WriteSqlQuoted(value.data(), value.size(), &buffer[0]);
        EXPECT_EQ(std::string(buffer.c_str(), end), SqlQuoted(edr_test::SystemUtf8(value)));
        EXPECT_EQ(buffer.substr(room), std::string(4, '#'));
      }
    }
  }
}

TEST(WriteTablesTest, WhiteInsertsAreNumberedPerTableFromTwo) {
  const AgentFolder folder;
  const PolicyLists lists = MakeLists(kCounts, DistinctValue);
  SqlStatements statements;
  int64_t counter = 0;
  // This step only collects the INSERT statements; no CREATE is among them and nothing is sent, so
  // the statements can be checked by their position.
  WriteWhiteTables(lists, &statements, &counter);
  // The white lists are the first four: 3 + 2 + 2 + 1 = 8 statements, with the process rows at 0
  // to 2 and the IP rows at 3 and 4.
  const int white_rows = kCounts[0] + kCounts[1] + kCounts[2] + kCounts[3];
  ASSERT_EQ(statements.size(), static_cast<size_t>(white_rows));
  // rfind with position 0 can only match at the start, which makes it a prefix test. The prefix
  // stops before the non-ASCII end of the value.
  EXPECT_EQ(statements[0].rfind("INSERT INTO PROCESS_WHITELIST VALUES('2','Name-0-0", 0), 0u);
  EXPECT_EQ(statements[2].rfind("INSERT INTO PROCESS_WHITELIST VALUES('4',", 0), 0u);
  // The numbering starts again at 2 for the next table. The first IP field is a number, 1 * 1000 +
  // 0 * 100 + 0 = 1000, hence the leading 1.
  EXPECT_EQ(statements[3].rfind("INSERT INTO IP_WHITELIST VALUES('2','1", 0), 0u);
  EXPECT_EQ(statements.back().rfind("INSERT INTO dns_whitelist VALUES('2',", 0), 0u);
}

// Text that would end its quotes or the statement, were it not quoted.
const char* const kHostileValues[] = {"it's",       "''",  "x'); DROP TABLE keep;--",
                                      "-- comment", "a;b", "'; DELETE FROM keep; '",
                                      "\"quoted\"", "\\'", "%s%d"};

TEST(WritePolicyTablesTest, HostileTextIsStoredVerbatimInEveryTextField) {
  for (const char* hostile : kHostileValues) {
    SCOPED_TRACE(hostile);
    const AgentFolder folder;
    ExecSql(folder.DatabasePath(), "CREATE TABLE keep(a); INSERT INTO keep VALUES(1)");
    const ValueOf value = [hostile](int list, int record, size_t field,
                                    const FieldSpec& layout_field) {
      if (IsNumberField(layout_field.name)) return DistinctValue(list, record, field, layout_field);
      return std::string(hostile);
    };
    int64_t counter = 0;
    ASSERT_NE(WritePolicyTablesForTest(MakeLists(kCounts, value), 1, 1, &counter), 0);
    for (int index = 0; index < kListCount; ++index) {
      ExpectTableHolds(folder, index, kCounts[index], 2, value);
    }
    EXPECT_EQ(QueryRows(folder.DatabasePath(), "SELECT a FROM keep").size(), 1u);
  }
}

TEST(WritePolicyTablesTest, FieldsAtFullWidthAreStoredWhole) {
  const AgentFolder folder;
  const ValueOf value = [](int list, int record, size_t field, const FieldSpec& layout_field) {
    if (IsNumberField(layout_field.name)) return DistinctValue(list, record, field, layout_field);
    return std::string(layout_field.width - 1, static_cast<char>('a' + field % 26));
  };
  std::array<int, kListCount> counts{};
  counts[kIpBlackList] = 1;
  counts[kRegKeyBlackList] = 1;
  int64_t counter = 0;
  ASSERT_NE(WritePolicyTablesForTest(MakeLists(counts, value), 0, 1, &counter), 0);
  ExpectTableHolds(folder, kIpBlackList, 1, 2, value);
  ExpectTableHolds(folder, kRegKeyBlackList, 1, 2, value);
}

TEST(WritePolicyTablesTest, AWriteTheStoreRejectsChangesNothing) {
  const AgentFolder folder;
  // A table of another shape under the same name: its INSERTs cannot fit.
  ExecSql(folder.DatabasePath(), "CREATE TABLE IP_WHITELIST(id INTEGER PRIMARY KEY, a)");
  const LogCapture log;
  const StoreDebugOutput debug;
  int64_t counter = 0;
  EXPECT_EQ(WritePolicyTablesForTest(MakeLists(kCounts, DistinctValue), 1, 1, &counter), 0);
  EXPECT_EQ(log.Count(kLogFailure, kBatchFailed), 1u);
  EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 1u);
  EXPECT_EQ(log.CountAnyLevel(kBatchSucceeded), 0u);
  // The four CREATEs and the three process rows come first: the first IP row is index 7.
  EXPECT_TRUE(debug.HasLineWith({"index 7 ", "IP_WHITELIST has 2 columns but 9 values"}));
  for (int index = 0; index < kListCount; ++index) {
    EXPECT_EQ(TableExists(folder.DatabasePath(), kPolicyTables[index]), index == kIpWhiteList)
        << kPolicyTables[index];
  }
  EXPECT_EQ(OpenDescriptorsOf(folder.DatabasePath()), 0);
}

TEST(WritePolicyTablesTest, WithoutTheLibraryTheWriteFails) {
  const AgentFolder folder(StoreLibrary::kNone);
  const LogCapture log;
  int64_t counter = 0;
  EXPECT_EQ(WritePolicyTablesForTest(MakeLists(kCounts, DistinctValue), 1, 0, &counter), 0);
  // Once while the inserts are built, once before the batch.
  EXPECT_EQ(log.Count(kLogFailure, kLibraryMissing), 2u);
  EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 0u);
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

TEST(WritePolicyTablesTest, ALibraryWithoutBatchFailsWithoutMessage) {
  const AgentFolder folder(StoreLibrary::kWithoutBatch);
  const LogCapture log;
  int64_t counter = 0;
  EXPECT_EQ(WritePolicyTablesForTest(MakeLists(kCounts, DistinctValue), 1, 1, &counter), 0);
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

// The close deletes the rows of its plcId from every table, whatever that id holds, and
// leaves the rows of other policies.
TEST(ClearTableDataTest, DeletesOnlyThePoliciesOwnRows) {
  const char* const kPolicies[] = {"p1", "a' OR '1'='1", "x'); DROP TABLE keep;--", ""};
  for (const char* policy : kPolicies) {
    SCOPED_TRACE(policy);
    const AgentFolder folder;
    ExecSql(folder.DatabasePath(), "CREATE TABLE keep(a)");
    const auto with_policy = [](const std::string& id) {
      return [id](int list, int record, size_t field, const FieldSpec& layout_field) {
        if (std::strcmp(layout_field.name, "PolicyId") == 0) return id;
        return DistinctValue(list, record, field, layout_field);
      };
    };
    int64_t counter = 0;
    ASSERT_NE(WritePolicyTablesForTest(MakeLists(kCounts, with_policy(policy)), 1, 1, &counter), 0);
    ASSERT_NE(WritePolicyTablesForTest(MakeLists(kCounts, with_policy("other")), 1, 1, &counter),
              0);
    const LogCapture log;

    EXPECT_NE(ClearTableData(BytesToWide(policy, CP_UTF8)), 0);

    EXPECT_EQ(log.Count(kLogProgress, kBatchSucceeded), 1u);
    for (int index = 0; index < kListCount; ++index) {
      const std::vector<SqlRow> rows = QueryRows(
          folder.DatabasePath(), std::string("SELECT PolicyId FROM ") + kPolicyTables[index]);
      ASSERT_EQ(rows.size(), static_cast<size_t>(kCounts[index])) << kPolicyTables[index];
      for (const SqlRow& row : rows) EXPECT_EQ(row[0].text, "other");
    }
    EXPECT_TRUE(TableExists(folder.DatabasePath(), "keep"));
  }
}

TEST(ClearTableDataTest, FailsWithoutTheLibrary) {
  const AgentFolder folder(StoreLibrary::kNone);
  const LogCapture log;
  EXPECT_EQ(ClearTableData(WIDE("p1")), 0);
  // Logged once here, against twice for a write, which also needs the library to number its rows.
  EXPECT_EQ(log.Count(kLogFailure, kLibraryMissing), 1u);
  EXPECT_FALSE(FileExists(folder.DatabasePath()));
}

// The store write's second step tells its failures apart: no library, a batch that fails (a
// statement that no table takes), and success; the store access logs each failure once.
TEST(RunPolicyTableBatchTest, TellsAMissingLibraryFromAFailedBatch) {
  const struct {
    const char* name;
    StoreLibrary library;
    SqlStatements statements;
    StatusCode code;
  } cases[] = {
      {"no library",
       StoreLibrary::kNone,
       {PolicyTable(0).createStatement},
       StatusCode::kUnavailable},
      {"failing batch",
       StoreLibrary::kFull,
       {"INSERT INTO no_such_table VALUES('1');"},
       StatusCode::kIoError},
      {"batch", StoreLibrary::kFull, {PolicyTable(0).createStatement}, StatusCode::kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AgentFolder folder(c.library);
    EXPECT_EQ(RunPolicyTableBatch(c.statements).code(), c.code);
  }
}

// An agent that only ever had a white-only or a black-only policy has only that side's
// tables: a missing table holds no rows of the policy, and the close still succeeds.
struct PartialStoreCase {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // and underscores, as GoogleTest demands.
  const char* name;
  bool white;  // the white tables were written
  bool black;  // the black tables were written
};

class ClearPartialStoreTest : public ::testing::TestWithParam<PartialStoreCase> {};

TEST_P(ClearPartialStoreTest, RemovesThePolicysRowsFromTheTablesThatExist) {
  const PartialStoreCase& c = GetParam();
  const AgentFolder folder;
  const auto with_policy = [](const std::string& id) {
    return [id](int list, int record, size_t field, const FieldSpec& layout_field) {
      if (std::strcmp(layout_field.name, "PolicyId") == 0) return id;
      return DistinctValue(list, record, field, layout_field);
    };
  };
  int64_t counter = 0;
  if (c.white || c.black) {
    ASSERT_NE(
        WritePolicyTablesForTest(MakeLists(kCounts, with_policy("p1")), c.white, c.black, &counter),
        0);
    ASSERT_NE(WritePolicyTablesForTest(MakeLists(kCounts, with_policy("other")), c.white, c.black,
                                       &counter),
              0);
  }
  const LogCapture log;

  EXPECT_NE(ClearTableData(WIDE("p1")), 0);

  EXPECT_EQ(log.Count(kLogProgress, kBatchSucceeded), 1u);
  EXPECT_EQ(log.CountAnyLevel(kBatchFailed), 0u);
  for (int index = 0; index < kListCount; ++index) {
    SCOPED_TRACE(kPolicyTables[index]);
    const bool written = IsBlackList(index) ? c.black : c.white;
    const std::vector<SqlRow> rows = QueryRows(
        folder.DatabasePath(), std::string("SELECT PolicyId FROM ") + kPolicyTables[index]);
    EXPECT_EQ(rows.size(), written ? static_cast<size_t>(kCounts[index]) : 0u);
    for (const SqlRow& row : rows) EXPECT_EQ(row[0].text, "other");
  }
}

// The store with both sides present is left out because ClearTableDataTest covers it.
INSTANTIATE_TEST_SUITE_P(Stores, ClearPartialStoreTest,
                         ::testing::Values(PartialStoreCase{"WhiteTablesOnly", true, false},
                                           PartialStoreCase{"BlackTablesOnly", false, true},
                                           PartialStoreCase{"NoTables", false, false}),
                         [](const ::testing::TestParamInfo<PartialStoreCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace store_test
