/*
 * Times the bare library work of a first policy write, to give a full apply something to be
 * compared with. The policy's records are made once and turned into SQL texts and UTF-8 field
 * values before any clock starts. A repeat then runs the SQL on a new database, builds and prints
 * the XML, writes it to disk and parses a document. The SQL and write timers give a negative
 * number on failure, which ends the run with false before any figure is stored. After the last
 * repeat the medians go into the caller's Results under names that carry the policy's label.
 */
#include "bench/baseline.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/text_convert.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/table_schemas.h"

namespace fs = std::filesystem;

namespace edr_bench {
namespace {

// TiXmlPrinter's text begins with the declaration and has no byte order mark, so BuildAndPrint
// puts this one in front.
const char kBom[] = "\xEF\xBB\xBF";

// The statements of a first write of both sides, as the plug-in sends them: the four white
// CREATE statements, the white rows, then the same for black; each table's ids from 2 on.
std::vector<std::string> FirstWriteStatements(const PolicyLists& lists) {
  std::vector<std::string> statements;
  auto side = [&](bool black) {
    // All tables of a side come before its rows, because an INSERT fails while its table does not
    // exist.
    for (int index = 0; index < kListCount; ++index) {
      if (IsBlackList(index) == black) statements.emplace_back(PolicyTable(index).createStatement);
    }
    ForEachList(lists, [&](int index, const auto& list) {
      if (IsBlackList(index) != black) return;
      // Counted up before use and started again for each list: three records get the ids 2, 3 and
      // 4.
      int64_t id = 1;
      for (const auto& record : list) statements.push_back(BuildInsert(index, *record, ++id));
    });
  };
  side(false);
  side(true);
  return statements;
}

bool Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // SQLite may leave the message null even on an error; sqlite3_free accepts null too.
  std::fprintf(stderr, "bench: SQLite: %s\n", message != nullptr ? message : "?");
  sqlite3_free(message);
  return false;
}

// A fresh database in WAL mode, the statements in one transaction; the milliseconds, or a
// negative value on failure.
double TimeSqlite(const std::string& path, const std::vector<std::string>& statements) {
  std::error_code error;
  // A -wal or -shm file left by the last repeat would be taken as belonging to the new database. A
  // missing file is no error here, so the first repeat passes as well.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix, error);
  const double start = NowMs();
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) == SQLITE_OK;
  ok = ok && Exec(db, "PRAGMA journal_mode=WAL") && Exec(db, "BEGIN IMMEDIATE");
  // Stops at the first statement that fails; COMMIT is then skipped and closing the connection
  // rolls the transaction back.
  for (size_t i = 0; ok && i < statements.size(); ++i) ok = Exec(db, statements[i].c_str());
  ok = ok && Exec(db, "COMMIT");
  // Kept inside the timed span: closing the last connection copies the WAL into the database file,
  // which is part of the cost. It is called after a failed open too, since SQLite can hand out a
  // handle even then.
  sqlite3_close(db);
  const double elapsed = NowMs() - start;
  return ok ? elapsed : -1;
}

// The records' values in UTF-8, by list and record, in layout order: what a writer has to
// put into the document, converted beforehand so that only TinyXML's own work is timed.
struct DocumentValues {
  std::vector<std::vector<std::vector<std::string>>> lists;  // [list][record][field]
  std::vector<std::vector<const char*>> names;               // [list][field]
};

DocumentValues ValuesOf(const PolicyLists& lists) {
  DocumentValues values;
  values.lists.resize(kListCount);
  values.names.resize(kListCount);
  ForEachList(lists, [&](int index, const auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    const RecordLayout& layout = Item::Layout();
    // Names are taken once per list, also for an empty one, as pointers into the layout and not as
    // copies. Field f of a record pairs with name f, so both loops must run in layout order.
    for (size_t f = 0; f < layout.field_count; ++f)
      values.names[index].push_back(layout.fields[f].name);
    for (const auto& record : list) {
      std::vector<std::string> fields;
      for (size_t f = 0; f < layout.field_count; ++f) {
        fields.push_back(WideToUtf8(FieldOf(record.get(), layout.fields[f]).text()));
      }
      values.lists[index].push_back(std::move(fields));
    }
  });
  return values;
}

// The local file's document built and printed as the plug-in's format has it.
std::string BuildAndPrint(const DocumentValues& values) {
  TiXmlDocument document;
  // LinkEndChild hands the node to its parent, and the document deletes the whole tree, so nothing
  // allocated here is deleted by hand.
  document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
  TiXmlElement* root = new TiXmlElement("WhiteList");
  document.LinkEndChild(root);
  for (int index = 0; index < kListCount; ++index) {
    // Written for an empty list as well, which then has an item without subItem children.
    TiXmlElement* item = new TiXmlElement("item");
    const char kind[2] = {ListKindDigit(index), '\0'};
    item->SetAttribute(IsBlackList(index) ? "BlackListType" : "WhiteListType", kind);
    root->LinkEndChild(item);
    const std::vector<const char*>& names = values.names[index];
    for (const auto& record : values.lists[index]) {
      TiXmlElement* sub_item = new TiXmlElement("subItem");
      for (size_t f = 0; f < names.size(); ++f) sub_item->SetAttribute(names[f], record[f].c_str());
      item->LinkEndChild(sub_item);
    }
  }
  TiXmlPrinter printer;
  document.Accept(&printer);
  return kBom + printer.Str();
}

double TimeWrite(const std::string& path, const std::string& bytes) {
  const double start = NowMs();
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return -1;
  // One call has to take the whole text; a short count is reported as a failure.
  bool ok = write(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  // The plug-in's file is flushed before it replaces the old one.
  ok = ok && fsync(file) == 0;
  // close stands first so that the descriptor is released even when an earlier step failed.
  ok = close(file) == 0 && ok;
  const double elapsed = NowMs() - start;
  return ok ? elapsed : -1;
}

}  // namespace

bool RunBaseline(const PolicyShape& shape, const BaselineOptions& options, Results* results) {
  const std::string& label = shape.label;
  PolicyLists lists;
  PolicyRecords(shape, &lists);
  const std::vector<std::string> statements = FirstWriteStatements(lists);
  const DocumentValues values = ValuesOf(lists);
  // Frees the generated records before the timed loop; the statements and field values are strings
  // of their own by now.
  lists = PolicyLists();

  std::string local_file;
  // A file that cannot be opened leaves the string empty, and the run goes on as if none had been
  // named.
  if (!options.local_file.empty()) {
    std::ifstream in(options.local_file, std::ios::binary);
    local_file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<double> sqlite_ms, build_ms, write_ms, parse_ms, apply_ms;
  std::string printed;
  for (int repeat = 0; repeat < options.repeats; ++repeat) {
    const double sql = TimeSqlite(options.work_dir + "/baseline.db", statements);
    if (sql < 0) return false;
    double start = NowMs();
    printed = BuildAndPrint(values);
    const double build = NowMs() - start;
    const double written = TimeWrite(options.work_dir + "/baseline.xml", printed);
    if (written < 0) {
      std::fprintf(stderr, "bench: cannot write %s/baseline.xml\n", options.work_dir.c_str());
      return false;
    }
    {
      // The plug-in's own file is parsed when there is one, otherwise the text just printed, so
      // there is a parse figure either way.
      const std::string& text = local_file.empty() ? printed : local_file;
      TiXmlDocument document;
      start = NowMs();
      document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
      // Taken before the error check and before the document is destroyed, so that freeing the
      // tree is not counted.
      parse_ms.push_back(NowMs() - start);
      if (document.Error()) {
        std::fprintf(stderr, "bench: TinyXML: %s\n", document.ErrorDesc());
        return false;
      }
    }
    sqlite_ms.push_back(sql);
    build_ms.push_back(build);
    write_ms.push_back(written);
    // Summed per repeat, so its median can differ from the sum of the other medians: SQL 10, 20,
    // 30 with build 5, 1, 3 and write 1, 1, 1 gives 16, 22, 34 and a median of 22, not 24.
    apply_ms.push_back(sql + build + written);
  }
  results->Set("baseline_sqlite_" + label + "_ms", Median(sqlite_ms));
  results->Set("baseline_xml_build_print_" + label + "_ms", Median(build_ms));
  results->Set("baseline_file_write_" + label + "_ms", Median(write_ms));
  results->Set("baseline_xml_parse_" + label + "_ms", Median(parse_ms));
  results->Set("baseline_apply_" + label + "_ms", Median(apply_ms));
  results->Set("baseline_statements_" + label, static_cast<double>(statements.size()));
  if (!local_file.empty()) {
    // 1 needs equality byte for byte, the byte order mark included.
    results->Set("baseline_document_is_local_file_" + label, printed == local_file ? 1 : 0);
  }
  return true;
}

}  // namespace edr_bench
