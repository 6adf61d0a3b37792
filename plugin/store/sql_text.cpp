#include "plugin/store/sql_text.h"

std::string SqlQuoted(const std::string& value) {
  std::string quoted;
  AppendSqlQuoted(value, &quoted);
  return quoted;
}

void AppendSqlQuoted(const std::string& value, std::string* text) {
  text->push_back('\'');
  // The runs between quotes go over whole; each quote goes twice.
  size_t start = 0;
  for (size_t quote = value.find('\''); quote != std::string::npos;
       quote = value.find('\'', start)) {
    // The run includes its closing quote, so the push below completes the pair: a'b ends as
    // 'a''b'.
    text->append(value, start, quote + 1 - start);
    text->push_back('\'');
    start = quote + 1;
  }
  text->append(value, start, std::string::npos);
  text->push_back('\'');
}
