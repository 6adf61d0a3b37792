// Access to the agent's store database through the store library. Every operation loads the
// library, opens the database and closes it again before it returns; nothing stays open
// between calls. Each runs on its caller's thread and takes no lock.
#ifndef EDR_PLUGIN_STORE_STORE_ACCESS_H_
#define EDR_PLUGIN_STORE_STORE_ACCESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "text/wide_string.h"

// Where the store lives: the folder of the host process's executable, not the plug-in's.
struct StoreLocation {
  WideString libraryPath;    // full path of "edrtelmStore.dll"
  std::string databasePath;  // full path of "WhiteList.dat", UTF-8
};

// One SQL statement per element, UTF-8.
using SqlStatements = std::vector<std::string>;

// The full path of "WhiteList.dat" in the executable's folder, UTF-8; empty when the
// executable's path cannot be had whole.
std::string StoreDatabasePath();

// Fills `location` from the executable's folder. 1 when the store library file exists;
// otherwise logs that it cannot be found (0x80000) and gives 0, the location still filled.
// An executable path that cannot be had whole leaves both paths empty and gives 0.
int32_t InitStoreLocation(StoreLocation* location);

// Runs the statements in list order in one call of the library's batch, which applies all
// of them or none. 1 on success; 0 for an empty list, a library or database that cannot be
// used, or a failed batch. Once the batch has been tried its outcome is logged: success at
// 0x20000, failure (a database that cannot be opened too) at 0x80000; the store library
// tells SQLite's reason in the debugger output.
int32_t ExecuteBatch(const SqlStatements& statements, const StoreLocation& location);

// Reads select Max(<column>) as MaxValue from <table>. `column` and `table` are the store's
// own names, never outside text. *out := the highest value and 1; *out := 0 and 0 when the
// table is empty or missing or cannot be read.
int32_t ReadMaxValue(const StoreLocation& location, const std::string& column,
                     const std::string& table, int64_t* out);

// ReadMaxValue for each of `tables` through one connection: (*out)[i] is what ReadMaxValue
// gives for tables[i] (0 when it cannot be read).
void ReadMaxValues(const StoreLocation& location, const std::string& column,
                   const std::vector<std::string>& tables, std::vector<int64_t>* out);

#endif  // EDR_PLUGIN_STORE_STORE_ACCESS_H_
