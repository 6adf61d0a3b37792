// SQL text values: every value the plug-in writes into a statement stands between single
// quotes with each single quote inside it written twice, so that no value can end its quotes
// and change the statement.
#ifndef EDR_PLUGIN_STORE_SQL_TEXT_H_
#define EDR_PLUGIN_STORE_SQL_TEXT_H_

#include <string>

// 'value', quotes doubled, in UTF-8 (a quote byte never occurs inside a multi-byte sequence).
std::string SqlQuoted(const std::string& value);
// Appends 'value' to `text`, quotes doubled.
void AppendSqlQuoted(const std::string& value, std::string* text);

#endif  // EDR_PLUGIN_STORE_SQL_TEXT_H_
