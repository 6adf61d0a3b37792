// The store write of a run in one call, for tests and benchmarks of the policy tables: the
// store's lock held from the reading of the highest ids to the batch's end, as the run holds
// it, the batch built and then run.
#ifndef EDR_TESTS_SUPPORT_POLICY_TABLE_WRITE_H_
#define EDR_TESTS_SUPPORT_POLICY_TABLE_WRITE_H_

#include <cstdint>

#include "plugin/policy/policy_lists.h"
#include "plugin/store/policy_tables.h"
#include "plugin/store/store_lock.h"

// Appends the rules of the changed side (white when whiteListChanged is 1, black when
// blackListChanged is 1) to the tables, with the CREATE statements of that side first.
// Non-zero when the batch succeeded, 0 otherwise (the lock not had included). *rowCounter ends
// as the id of the row numbered last.
inline int32_t WritePolicyTablesForTest(const PolicyLists& current, int32_t whiteListChanged,
                                        int32_t blackListChanged, int64_t* rowCounter) {
  StoreLock lock;
  if (!lock.held()) return 0;
  const int64_t counterBefore = *rowCounter;
  SqlStatements statements;
  if (!BuildPolicyTableBatch(current, whiteListChanged, blackListChanged, &statements, rowCounter)
           .ok()) {
    return 0;
  }
  // A lock file removed under the lock let another writer number rows since the ids were
  // read: taken again, they are read again, as the run does.
  bool taken_again = false;
  if (!lock.KeepHolding(&taken_again).ok()) return 0;
  if (taken_again) {
    statements.clear();
    *rowCounter = counterBefore;
    if (!BuildPolicyTableBatch(current, whiteListChanged, blackListChanged, &statements, rowCounter)
             .ok()) {
      return 0;
    }
  }
  return RunPolicyTableBatch(statements).ok() ? 1 : 0;
}

#endif  // EDR_TESTS_SUPPORT_POLICY_TABLE_WRITE_H_
