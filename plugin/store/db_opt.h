// The table of the store library's entry points, loaded by name for one operation.
#ifndef EDR_PLUGIN_STORE_DB_OPT_H_
#define EDR_PLUGIN_STORE_DB_OPT_H_

#include <cstdint>

#include "interfaces/store_library_api.h"
#include "plugin/base/status.h"
#include "text/wide_string.h"

// Each member is null until loaded; callers test an entry point for null before they call it.
class CDBOpt {
 public:
  CDBOpt() = default;
  // Leaves the library loaded: other operations load it again and share the module.
  virtual ~CDBOpt();

  DB_SQLOpen_Fn open = nullptr;
  DB_SQLClose_Fn close = nullptr;
  DB_SQLExecute_Fn execute = nullptr;  // loaded, never called by the plug-in
  DB_SQLRead_Fn read = nullptr;
  DB_NewDbRecord_Fn newRecord = nullptr;
  DB_FreeDbRecord_Fn freeRecord = nullptr;
  DB_SQLExecute_Batch_Fn executeBatch = nullptr;
};

// Loads the store library and its seven exports into `dbopt`, in member order.
// 1 when the library cannot be loaded (every member stays null, so each operation ends at its
// first entry point) and when all seven were found; 0 at the first missing export, whose
// member and those after it stay null. A path that does not name its folder is never loaded,
// so that no library of that name is picked up from a search path.
int32_t LoadStoreLibrary(const WideString& libraryPath, CDBOpt* dbopt);

// LoadStoreLibrary as the plug-in's own operations read it: ok only when all seven entry
// points are loaded; unavailable when the library cannot be loaded (its 1 with every member
// null), refused when it lacks an export (its 0). The members are as LoadStoreLibrary leaves
// them.
Status LoadStoreEntryPoints(const WideString& libraryPath, CDBOpt* dbopt);

#endif  // EDR_PLUGIN_STORE_DB_OPT_H_
