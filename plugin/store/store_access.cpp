#include "plugin/store/store_access.h"

#include <limits>
#include <memory>
#include <new>

#include "interfaces/plugin_log_texts.h"
#include "platform/win_api.h"
#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/store/db_opt.h"
#include "text/executable_folder.h"
#include "text/text_convert.h"

namespace {

constexpr WCHAR kStoreLibraryFileName[] = WIDE("edrtelmStore.dll");
constexpr WCHAR kStoreDatabaseFileName[] = WIDE("WhiteList.dat");
// The library's busy timeout, in milliseconds, for each batch and read.
constexpr int32_t kStoreTimeoutMs = 5000;

// The database handle of one operation, closed through the library however the operation
// ends.
class StoreConnection {
 public:
  StoreConnection(const CDBOpt& dbopt, const std::string& databasePath) : close_(dbopt.close) {
    // The handle stays null when there is no entry point or the library gives none, so callers
    // test handle() before they use it.
    if (dbopt.open != nullptr) handle_ = dbopt.open(databasePath.c_str(), 0);
  }
  ~StoreConnection() {
    if (handle_ != nullptr && close_ != nullptr) close_(handle_);
  }
  // A copy would close the same handle a second time.
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;

  DbHandle handle() const { return handle_; }

 private:
  DB_SQLClose_Fn close_;
  DbHandle handle_ = nullptr;
};

// A result record, released through the library.
struct RecordRelease {
  DB_FreeDbRecord_Fn freeRecord;
  // unique_ptr skips its deleter for a null pointer, so `record` is not null here.
  void operator()(IDbRecord* record) const {
    if (freeRecord != nullptr) freeRecord(record);
  }
};
using RecordOwner = std::unique_ptr<IDbRecord, RecordRelease>;

WideString JoinPath(const WideString& folder, const WCHAR* name) {
  WideString path = folder;
  if (path.empty() || path.back() != EDR_PATH_SEPARATOR) path.push_back(EDR_PATH_SEPARATOR);
  return path + name;
}

// The statements as the batch call takes them: the whole list or, when memory is short,
// none, since a batch without its tail would leave the tables half written.
Status StatementTexts(const SqlStatements& statements, std::vector<const char*>* texts) {
  if (statements.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return Status::Refused(WIDE("the batch holds more statements than the store takes"));
  }
  try {
    texts->reserve(statements.size());
    for (const std::string& statement : statements) texts->push_back(statement.c_str());
  } catch (const std::bad_alloc&) {
    texts->clear();
    return Status::OutOfMemory();
  }
  return Status::Ok();
}

Status DatabaseNotOpened() {
  return Status::Unavailable(WIDE("the store's database cannot be opened"));
}

// ExecuteBatch with the failure's kind. Never throws.
Status RunBatch(const SqlStatements& statements, const StoreLocation& location) {
  try {
    if (statements.empty()) return Status::Refused(WIDE("the batch holds no statement"));
    CDBOpt dbopt;
    Status status = LoadStoreEntryPoints(location.libraryPath, &dbopt);
    if (!status.ok()) return status;
    const StoreConnection connection(dbopt, location.databasePath);
    if (connection.handle() == nullptr) {
      // A library that loaded but a database that it cannot open (corrupt, unreachable):
      // the batch was tried and could not even begin.
      PluginLog(kStoreBatchFailedText.wide, kLogFailure);
      return DatabaseNotOpened();
    }
    std::vector<const char*> texts;
    status = StatementTexts(statements, &texts);
    if (status.ok() &&
        (dbopt.executeBatch == nullptr ||
         dbopt.executeBatch(connection.handle(), texts.data(), static_cast<int32_t>(texts.size()),
                            kStoreTimeoutMs) != 0)) {
      status = Status::IoError(WIDE("the store's batch failed"));
    }
    if (status.ok()) {
      PluginLog(kStoreBatchSucceededText.wide, kLogProgress);
    } else {
      PluginLog(kStoreBatchFailedText.wide, kLogFailure);
    }
    return status;
  } catch (...) {
    // Out of memory is the batch's failure, which its caller reports as a write that failed.
    return CaughtFailureStatus(WIDE("The store batch"));
  }
}

}  // namespace

std::string StoreDatabasePath() {
  const WideString folder = GetExecutableFolder();
  return folder.empty() ? std::string() : WideToUtf8(JoinPath(folder, kStoreDatabaseFileName));
}

int32_t InitStoreLocation(StoreLocation* location) {
  location->libraryPath.clear();
  location->databasePath.clear();
  // No folder (a path that could not be had whole): no store rather than a wrong one.
  const WideString folder = GetExecutableFolder();
  if (!folder.empty()) {
    location->libraryPath = JoinPath(folder, kStoreLibraryFileName);
    location->databasePath = WideToUtf8(JoinPath(folder, kStoreDatabaseFileName));
    if (PathFileExistsW(location->libraryPath.c_str())) return 1;
  }
  PluginLog(kStoreLibraryMissingText.wide, kLogFailure);
  return 0;
}

int32_t ExecuteBatch(const SqlStatements& statements, const StoreLocation& location) {
  return RunBatch(statements, location).ok() ? 1 : 0;
}

namespace {

// select Max(<column>) as MaxValue from <table>, through an open connection; *out := the
// highest value, or 0 when there is none or it cannot be read.
Status ReadMaxWith(const CDBOpt& dbopt, DbHandle handle, const std::string& column,
                   const std::string& table, int64_t* out) {
  *out = 0;
  const std::string sql = "select Max(" + column + ") as MaxValue from " + table;
  IDbRecord* created = nullptr;
  if (dbopt.newRecord != nullptr) dbopt.newRecord(&created);
  const RecordOwner record(created, RecordRelease{dbopt.freeRecord});
  if (record == nullptr || dbopt.read == nullptr) {
    return Status::Unavailable(WIDE("the store gives no result record"));
  }
  // A table that does not exist yet fails the read.
  if (dbopt.read(handle, sql.c_str(), 0, 0, record.get(), kStoreTimeoutMs) != 0) {
    return Status::IoError(WIDE("the store's read failed"));
  }
  bool found = false;
  for (IDbRow* row = record->FirstRow(); row != nullptr; row = record->NextRow()) {
    DbValue value{};
    if (row->GetValue("MaxValue", &value) != 0 && value.type == kDbInteger) {
      *out = value.integer;
      found = true;
    }
  }
  // The maximum of no rows is no integer.
  return found ? Status::Ok() : Status::Unavailable(WIDE("the table holds no value"));
}

// ReadMaxWith for each table through one connection, as ReadMaxValues fills `out`. Never
// throws.
Status ReadMaxima(const StoreLocation& location, const std::string& column,
                  const std::string* tables, size_t count, int64_t* out) {
  try {
    CDBOpt dbopt;
    Status loaded = LoadStoreEntryPoints(location.libraryPath, &dbopt);
    if (!loaded.ok()) return loaded;
    const StoreConnection connection(dbopt, location.databasePath);
    if (connection.handle() == nullptr) return DatabaseNotOpened();
    // One table: its read is the result. Of several, one that cannot be read counts as empty.
    if (count == 1) return ReadMaxWith(dbopt, connection.handle(), column, tables[0], out);
    for (size_t i = 0; i < count; ++i) {
      if (!ReadMaxWith(dbopt, connection.handle(), column, tables[i], &out[i]).ok()) out[i] = 0;
    }
    return Status::Ok();
  } catch (...) {
    // Out of memory leaves the values 0, which number the rows as in an empty table.
    return CaughtFailureStatus(WIDE("Reading the store's highest ids"));
  }
}

}  // namespace

int32_t ReadMaxValue(const StoreLocation& location, const std::string& column,
                     const std::string& table, int64_t* out) {
  if (out == nullptr) return 0;
  *out = 0;
  const Status read = ReadMaxima(location, column, &table, 1, out);
  if (!read.ok()) *out = 0;
  return read.ok() ? 1 : 0;
}

void ReadMaxValues(const StoreLocation& location, const std::string& column,
                   const std::vector<std::string>& tables, std::vector<int64_t>* out) {
  if (out == nullptr) return;
  out->assign(tables.size(), 0);
  if (!ReadMaxima(location, column, tables.data(), tables.size(), out->data()).ok()) {
    out->assign(tables.size(), 0);
  }
}
