// SQL text values: every value the plug-in writes into a statement stands between single
// quotes with each single quote inside it written twice, so that no value can end its quotes
// and change the statement.
#ifndef EDR_PLUGIN_STORE_SQL_TEXT_H_
#define EDR_PLUGIN_STORE_SQL_TEXT_H_

#include <cstddef>
#include <string>

#include "common/wide_string.h"

// Appends 'value' to `text`, quotes doubled; reads at most `limit` characters of a
// zero-terminated value.
void AppendSqlQuoted(const WCHAR* value, size_t limit, WideString* text);

// The same for narrow UTF-8 text (a quote byte never occurs inside a multi-byte sequence).
std::string SqlQuoted(const std::string& value);
// Appends 'value' to `text`, quotes doubled, the UTF-8 form.
void AppendSqlQuoted(const std::string& value, std::string* text);

#endif  // EDR_PLUGIN_STORE_SQL_TEXT_H_
