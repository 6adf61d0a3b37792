#include "tests/store/store_test_support.h"

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>

#include "platform/platform_testing.h"
#include "plugin/common/text_convert.h"

namespace store_test {

namespace {

class Database {
 public:
  explicit Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      const std::string error = sqlite3_errmsg(db_);
      sqlite3_close(db_);
      throw std::runtime_error("cannot open " + path + ": " + error);
    }
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Database() { sqlite3_close(db_); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

AgentFolder::AgentFolder(StoreLibrary library, const std::string& subfolder)
    : folder_(subfolder.empty() ? root_.path() : root_.Join(subfolder)) {
  std::filesystem::create_directories(folder_);
  if (library != StoreLibrary::kNone) {
    edr_test::CopyFile(library == StoreLibrary::kFull ? EDR_STORE_LIBRARY_PATH
                                                      : EDR_STORE_NOBATCH_LIBRARY_PATH,
                       LibraryPath());
  }
  SetExecutablePathForTesting(BytesToWide(folder_ + "/agent.exe", CP_UTF8).c_str());
}

AgentFolder::~AgentFolder() { SetExecutablePathForTesting(nullptr); }

std::vector<SqlRow> QueryRows(const std::string& database, const std::string& sql) {
  const Database db(database);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw std::runtime_error("cannot prepare " + sql + ": " + sqlite3_errmsg(db.get()));
  }
  std::vector<SqlRow> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    SqlRow row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const int type = sqlite3_column_type(stmt, i);
      const unsigned char* text = sqlite3_column_text(stmt, i);
      row.push_back(SqlValue{type, text != nullptr ? reinterpret_cast<const char*>(text) : ""});
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

void ExecSql(const std::string& database, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(database.c_str(), &db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("cannot run " + sql + ": " + message);
}

std::vector<std::string> ColumnNames(const std::string& database, const std::string& table) {
  std::vector<std::string> names;
  for (const SqlRow& row : QueryRows(database, "PRAGMA table_info(" + table + ")")) {
    names.push_back(row.at(1).text);
  }
  return names;
}

bool TableExists(const std::string& database, const std::string& table) {
  if (!edr_test::FileExists(database)) return false;
  return !QueryRows(database, "SELECT 1 FROM sqlite_master WHERE type='table' AND name='" + table +
                                  "' COLLATE NOCASE")
              .empty();
}

int OpenDescriptorsOf(const std::string& path) {
  const std::string wanted[] = {path, path + "-wal", path + "-shm", path + "-journal"};
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error) continue;
    for (const std::string& name : wanted) count += (target.string() == name);
  }
  return count;
}

}  // namespace store_test
