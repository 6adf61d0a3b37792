// The eight policy tables of the store database, one per list, in list-index order. Other
// components of the agent read these tables, so their statements and names are fixed.
#ifndef EDR_PLUGIN_STORE_TABLE_SCHEMAS_H_
#define EDR_PLUGIN_STORE_TABLE_SCHEMAS_H_

struct PolicyTableSchema {
  const char* createStatement;  // creates the table when it is missing
  const char* insertName;       // the name in INSERT and in select Max
  const char* deleteName;       // the name in delete
};

// The table of a list index 0..7 (see ListIndex); the letter case of the DNS black table
// differs between its statements, which the store's case-blind names make one table.
const PolicyTableSchema& PolicyTable(int list_index);

#endif  // EDR_PLUGIN_STORE_TABLE_SCHEMAS_H_
