#include "plugin/store/sql_text.h"

void AppendSqlQuoted(const WCHAR* value, size_t limit, WideString* text) {
  const size_t length = WideLength(value, limit);
  text->push_back(WIDE('\''));
  for (size_t i = 0; i < length; ++i) {
    if (value[i] == WIDE('\'')) text->push_back(WIDE('\''));
    text->push_back(value[i]);
  }
  text->push_back(WIDE('\''));
}

std::string SqlQuoted(const std::string& value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'') quoted.push_back('\'');
    quoted.push_back(c);
  }
  quoted.push_back('\'');
  return quoted;
}
