#include "plugin/store/sql_text.h"

void AppendSqlQuoted(const WCHAR* value, size_t limit, WideString* text) {
  const size_t length = WideLength(value, limit);
  text->push_back(WIDE('\''));
  // The runs between quotes go over whole; each quote goes twice.
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    if (value[i] != WIDE('\'')) continue;
    text->append(value + start, i + 1 - start);
    text->push_back(WIDE('\''));
    start = i + 1;
  }
  text->append(value + start, length - start);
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

void AppendSqlQuoted(const std::string& value, std::string* text) {
  text->push_back('\'');
  // The runs between quotes go over whole; each quote goes twice.
  size_t start = 0;
  for (size_t quote = value.find('\''); quote != std::string::npos;
       quote = value.find('\'', start)) {
    text->append(value, start, quote + 1 - start);
    text->push_back('\'');
    start = quote + 1;
  }
  text->append(value, start, std::string::npos);
  text->push_back('\'');
}
