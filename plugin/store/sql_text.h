// SQL text values: every value the plug-in writes into a statement stands between single
// quotes with each single quote inside it written twice, so that no value can end its quotes
// and change the statement.
#ifndef EDR_PLUGIN_STORE_SQL_TEXT_H_
#define EDR_PLUGIN_STORE_SQL_TEXT_H_

#include <cstddef>
#include <string>

#include "platform/ascii_words.h"
#include "platform/win_api.h"
#include "text/text_convert.h"

// 'value', quotes doubled, in UTF-8 (a quote byte never occurs inside a multi-byte sequence).
std::string SqlQuoted(const std::string& value);
// Appends 'value' to `text`, quotes doubled.
void AppendSqlQuoted(const std::string& value, std::string* text);

// The same for `length` UTF-16 units at `value`, converted to UTF-8 as WideToUtf8 converts
// and quoted in the same pass, written from `out` on: gives the end of what it wrote, at most
// SqlQuotedMostBytes(length) bytes on.
constexpr size_t SqlQuotedMostBytes(size_t length) { return kUtf8MostBytesPerUnit * length + 2; }
// Most values are ASCII without a quote: their copy costs no call, and any other goes on to
// the conversion from where its plain start ends.
inline char* WriteSqlQuoted(const WCHAR* value, size_t length, char* out) {
  *out++ = '\'';
  const size_t plain =
      edr_platform::CopyAsciiRun<edr_platform::AsciiRunClass<0, '\''>>(value, length, out);
  out = plain == length ? out + length
                        : EncodeUtf8QuotesDoubled(value + plain, length - plain, out + plain);
  *out++ = '\'';
  return out;
}

#endif  // EDR_PLUGIN_STORE_SQL_TEXT_H_
