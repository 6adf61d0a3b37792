#include "plugin/store/sql_text.h"

namespace {

constexpr char kQuote = '\'';

}  // namespace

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
    text->append(value, start, quote + 1 - start);
    text->push_back('\'');
    start = quote + 1;
  }
  text->append(value, start, std::string::npos);
  text->push_back('\'');
}

char* WriteSqlQuoted(const WCHAR* value, size_t length, char* out) {
  *out++ = kQuote;
  out = EncodeUtf8QuotesDoubled(value, length, out);
  *out++ = kQuote;
  return out;
}
