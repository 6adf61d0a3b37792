// Reads the rows edrhost left in a copy's store database, read-only.
#ifndef EDR_TESTS_HOST_STORE_ROWS_H_
#define EDR_TESTS_HOST_STORE_ROWS_H_

#include <sqlite3.h>

#include <array>
#include <string>

namespace edr_host_test {

// The eight policy tables in list-index order (white process, IP, registry, DNS, then black).
extern const std::array<const char*, 8> kPolicyTables;

class StoreRows {
 public:
  // Fails the test when the database cannot be opened; it is never created here.
  explicit StoreRows(const std::string& database);
  ~StoreRows();
  StoreRows(const StoreRows&) = delete;
  StoreRows& operator=(const StoreRows&) = delete;

  // Rows of a table (0 when it does not exist), -1 when it cannot be counted.
  long long Count(const std::string& table) const;
  // Rows whose `column` holds exactly `value`.
  long long CountWhere(const std::string& table, const std::string& column,
                       const std::string& value) const;

 private:
  bool HasTable(const std::string& table) const;
  long long CountOf(const std::string& sql, const std::string* value) const;
  sqlite3* db_ = nullptr;
};

}  // namespace edr_host_test

#endif  // EDR_TESTS_HOST_STORE_ROWS_H_
