#include "bench/floor.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "agent/storelib/store_settings.h"
#include "bench/bench_os.h"
#include "bench/instruction_count.h"
#include "platform/platform_testing.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/table_schemas.h"
#include "text/text_convert.h"

namespace fs = std::filesystem;

namespace edr_bench {
namespace {

bool Exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  std::fprintf(stderr, "bench: SQLite: %s\n", message != nullptr ? message : sqlite3_errmsg(db));
  sqlite3_free(message);
  return false;
}

// A connection as the store library opens one.
sqlite3* Open(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, edr_store::kOpenFlags, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "bench: SQLite cannot open %s: %s\n", path.c_str(), sqlite3_errmsg(db));
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, edr_store::kDefaultBusyTimeoutMs);
  if (!Exec(db, edr_store::kJournalModePragma)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

void RemoveDatabase(const std::string& path) {
  std::error_code error;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix, error);
}

// The statements in one transaction through a connection of their own, as one batch of the
// store library runs them; the milliseconds, or a negative value on failure.
double TimeStatements(const std::string& database, const SqlStatements& statements) {
  const double start = NowMs();
  sqlite3* db = Open(database);
  bool ok = db != nullptr && Exec(db, "BEGIN IMMEDIATE");
  for (size_t i = 0; ok && i < statements.size(); ++i) ok = Exec(db, statements[i].c_str());
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close_v2(db);
  const double elapsed = NowMs() - start;
  return ok ? elapsed : -1;
}

// The table's INSERT with one parameter per column: the id, then the layout's fields.
std::string BoundInsert(int index, size_t fields) {
  std::string sql = std::string("INSERT INTO ") + PolicyTable(index).insertName + " VALUES(?";
  for (size_t f = 0; f < fields; ++f) sql += ",?";
  return sql + ")";
}

// The rows' values in UTF-8, by list and record, in layout order: converted beforehand, so that
// only SQLite's own work is timed.
using ListValues = std::vector<std::vector<std::vector<std::string>>>;  // [list][record][field]

ListValues ValuesOf(const PolicyLists& lists) {
  ListValues values(kListCount);
  ForEachList(lists, [&](int index, const auto& list) {
    using Item = typename std::decay_t<decltype(list)>::value_type::element_type;
    const RecordLayout& layout = Item::Layout();
    for (const auto& record : list) {
      std::vector<std::string> fields;
      for (size_t f = 0; f < layout.field_count; ++f) {
        const FieldText& text = FieldOf(record.get(), layout.fields[f]);
        const size_t length = WideLength(text.c_str(), layout.fields[f].width);
        fields.push_back(WideToUtf8(WideString(text.c_str(), length)));
      }
      values[index].push_back(std::move(fields));
    }
  });
  return values;
}

// The tables created and every row inserted through one prepared statement per table, its
// values bound, in one transaction on a fresh database.
double TimeBoundRows(const std::string& database, const ListValues& values) {
  RemoveDatabase(database);
  const double start = NowMs();
  sqlite3* db = Open(database);
  bool ok = db != nullptr && Exec(db, "BEGIN IMMEDIATE");
  for (int index = 0; ok && index < kListCount; ++index) {
    ok = Exec(db, PolicyTable(index).createStatement);
    if (!ok || values[index].empty()) continue;
    sqlite3_stmt* insert = nullptr;
    const std::string sql = BoundInsert(index, values[index].front().size());
    ok = sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
    int64_t id = 1;
    for (size_t r = 0; ok && r < values[index].size(); ++r) {
      const std::vector<std::string>& row = values[index][r];
      sqlite3_bind_int64(insert, 1, ++id);
      for (size_t f = 0; f < row.size(); ++f) {
        sqlite3_bind_text(insert, static_cast<int>(f) + 2, row[f].data(),
                          static_cast<int>(row[f].size()), SQLITE_STATIC);
      }
      ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    if (!ok) std::fprintf(stderr, "bench: SQLite: %s\n", sqlite3_errmsg(db));
    sqlite3_finalize(insert);
  }
  ok = ok && Exec(db, "COMMIT");
  sqlite3_close_v2(db);
  const double elapsed = NowMs() - start;
  return ok ? elapsed : -1;
}

// The whole file in one read into a buffer of its size.
bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  bytes->resize(static_cast<size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(&(*bytes)[0], size));
}

// One write of the local file's bytes into a new file, flushed to the disk.
double TimeFileWrite(const std::string& path, const std::string& bytes) {
  std::error_code error;
  fs::remove(path, error);
  const double start = NowMs();
  if (!WriteAndSync(path, bytes)) {
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
    return -1;
  }
  return NowMs() - start;
}

// The statements the plug-in sends to write these lists, with the ids it would read from the
// floor's database now: of each side that has rules, as on a first apply (no local file yet)
// and on the changed delivery (the first rule of every list changed).
bool PluginStatements(const PolicyShape& shape, Variant variant, SqlStatements* statements) {
  PolicyLists lists;
  PolicyRecords(shape, variant, &lists);
  int32_t sides[2] = {0, 0};  // white, black
  size_t expected = 0;
  for (int index = 0; index < kListCount; ++index) {
    if (shape.counts[index] == 0) continue;
    sides[IsBlackList(index) ? 1 : 0] = 1;
    expected += static_cast<size_t>(shape.counts[index]);
  }
  expected += 4 * static_cast<size_t>(sides[0] + sides[1]);
  int64_t counter = 0;
  BuildPolicyTableStatements(lists, sides[0], sides[1], statements, &counter);
  if (statements->size() != expected) {
    std::fprintf(stderr, "bench: the statement builder gave %zu statements, not %zu\n",
                 statements->size(), expected);
    return false;
  }
  return true;
}

// Every row of the eight tables in id order, as text.
bool TableRows(const std::string& database, std::vector<std::string>* rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool ok = true;
  for (int index = 0; ok && index < kListCount; ++index) {
    sqlite3_stmt* select = nullptr;
    const std::string sql =
        std::string("select * from ") + PolicyTable(index).insertName + " order by id";
    // A side that never had rules has no tables: no rows.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      ok = std::string(sqlite3_errmsg(db)).compare(0, 14, "no such table:") == 0;
      if (!ok) std::fprintf(stderr, "bench: SQLite: %s\n", sqlite3_errmsg(db));
    }
    while (select != nullptr && sqlite3_step(select) == SQLITE_ROW) {
      std::string row = std::to_string(index);
      for (int c = 0; c < sqlite3_column_count(select); ++c) {
        const unsigned char* text = sqlite3_column_text(select, c);
        row += '\x1f';
        if (text != nullptr) row += reinterpret_cast<const char*>(text);
      }
      rows->push_back(std::move(row));
    }
    sqlite3_finalize(select);
  }
  sqlite3_close(db);
  return ok;
}

}  // namespace

// One write floor: the plug-in's statements for `variant` run as text in one transaction, then
// one synced write of the local file's bytes; sets "<stage>_sql_ms", "_file_ms" and "_ms", and
// gives the number of statements.
bool TimeWriteFloor(const PolicyShape& shape, Variant variant, const std::string& database,
                    const std::string& file, const std::string& bytes, const std::string& stage,
                    Results* results, size_t* statement_count) {
  SqlStatements statements;
  if (!PluginStatements(shape, variant, &statements)) return false;
  StartInstructionCount();
  const double sql_ms = TimeStatements(database, statements);
  const double file_ms = TimeFileWrite(file, bytes);
  EndInstructionCount("instructions_" + stage);
  if (sql_ms < 0 || file_ms < 0) return false;
  results->Set(stage + "_sql_ms", sql_ms);
  results->Set(stage + "_file_ms", file_ms);
  results->Set(stage + "_ms", sql_ms + file_ms);
  *statement_count = statements.size();
  return true;
}

bool RunFloor(const PolicyShape& shape, const FloorOptions& options, Results* results) {
  const std::string& label = shape.label;
  // The store library's process-wide setting, before this process's first use of SQLite.
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, edr_store::kMemoryStatistics);
  // The statement builder finds the store library and its database beside the executable.
  const std::string database = options.work_dir + "/WhiteList.dat";
  std::error_code error;
  fs::copy_file(options.agent_source + "/edrtelmStore.dll", options.work_dir + "/edrtelmStore.dll",
                fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "bench: cannot copy the store library: %s\n", error.message().c_str());
    return false;
  }
  SetExecutablePathForTesting(
      BytesToWide(NativePath(options.work_dir + "/edrhost"), CP_UTF8).c_str());
  RemoveDatabase(database);

  std::string local_file, changed_local_file;
  if (!ReadFile(options.local_file, &local_file) ||
      !ReadFile(options.changed_local_file, &changed_local_file)) {
    std::fprintf(stderr, "bench: the plug-in's local files are missing\n");
    return false;
  }
  const std::string file_copy = options.work_dir + "/TrustFile_floor.xml";

  // A first apply.
  size_t statements = 0;
  if (!TimeWriteFloor(shape, Variant::kOriginal, database, file_copy, local_file,
                      "floor_apply_" + label, results, &statements)) {
    return false;
  }
  results->Set("floor_statements_" + label, static_cast<double>(statements));

  // An unchanged delivery: the least it can do is read the local file back and find it the
  // same as what the delivered policy would be written as. For reference beside it, the file
  // read into the plug-in's records by its own reader.
  {
    std::string bytes;
    StartInstructionCount();
    double start = NowMs();
    const bool same = ReadFile(file_copy, &bytes) && bytes == local_file;
    results->Set("floor_readback_" + label + "_ms", NowMs() - start);
    EndInstructionCount("instructions_floor_readback_" + label);
    if (!same) {
      std::fprintf(stderr, "bench: the local file read back is not the one written\n");
      return false;
    }
    PolicyLists lists;
    start = NowMs();
    ReadLocPlcXml(BytesToWide(NativePath(file_copy), CP_UTF8), &lists);
    results->Set("floor_read_records_" + label + "_ms", NowMs() - start);
    size_t records = 0;
    ForEachList(lists, [&](int, const auto& list) { records += list.size(); });
    if (records != static_cast<size_t>(shape.total())) {
      std::fprintf(stderr, "bench: the local file read back %zu records of %d\n", records,
                   shape.total());
      return false;
    }
  }

  // A changed policy, over the first apply's rows.
  if (!TimeWriteFloor(shape, Variant::kChanged, database, file_copy, changed_local_file,
                      "floor_changed_" + label, results, &statements)) {
    return false;
  }

  if (!options.plugin_database.empty()) {
    std::vector<std::string> plugin_rows, floor_rows;
    const bool read =
        TableRows(options.plugin_database, &plugin_rows) && TableRows(database, &floor_rows);
    results->Set("floor_rows_match_" + label, read && plugin_rows == floor_rows ? 1 : 0);
    if (!read || plugin_rows != floor_rows) {
      std::fprintf(stderr, "bench: the floor's rows differ from the plug-in's (%zu, %zu)\n",
                   floor_rows.size(), plugin_rows.size());
    }
  }

  // For reference: the first apply's rows prepared and bound once.
  ListValues values;
  {
    PolicyLists lists;
    PolicyRecords(shape, Variant::kOriginal, &lists);
    values = ValuesOf(lists);
  }
  const double bound_ms = TimeBoundRows(options.work_dir + "/bound.dat", values);
  if (bound_ms < 0) return false;
  results->Set("floor_bound_" + label + "_ms", bound_ms);
  RemoveDatabase(options.work_dir + "/bound.dat");
  return true;
}

}  // namespace edr_bench
