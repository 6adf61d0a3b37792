#include "plugin/store/db_opt.h"

#include "platform/win_api.h"

CDBOpt::~CDBOpt() = default;

namespace {

template <typename Fn>
bool LoadEntry(HMODULE module, const char* name, Fn* member) {
  *member = edr_platform::ProcAs<Fn>(GetProcAddress(module, name));
  return *member != nullptr;
}

}  // namespace

int32_t LoadStoreLibrary(const WideString& libraryPath, CDBOpt* dbopt) {
  if (dbopt == nullptr) return 0;
  if (!edr_path::IsRootedPath(libraryPath.c_str())) return 1;
  const HMODULE module = LoadLibraryW(libraryPath.c_str());
  if (module == nullptr) return 1;
  // Never freed: the module stays loaded for the process, each load only adds a reference.
  if (!LoadEntry(module, "DB_SQLOpen", &dbopt->open)) return 0;
  if (!LoadEntry(module, "DB_SQLClose", &dbopt->close)) return 0;
  if (!LoadEntry(module, "DB_SQLExecute", &dbopt->execute)) return 0;
  if (!LoadEntry(module, "DB_SQLRead", &dbopt->read)) return 0;
  if (!LoadEntry(module, "DB_NewDbRecord", &dbopt->newRecord)) return 0;
  if (!LoadEntry(module, "DB_FreeDbRecord", &dbopt->freeRecord)) return 0;
  if (!LoadEntry(module, "DB_SQLExecute_Batch", &dbopt->executeBatch)) return 0;
  return 1;
}

Status LoadStoreEntryPoints(const WideString& libraryPath, CDBOpt* dbopt) {
  if (LoadStoreLibrary(libraryPath, dbopt) == 0) {
    return Status::Refused(WIDE("the store library lacks one of its exports"));
  }
  // The first member is loaded first: null after a 1, the library itself was not loaded.
  if (dbopt->open == nullptr)
    return Status::Unavailable(WIDE("the store library cannot be loaded"));
  return Status::Ok();
}
