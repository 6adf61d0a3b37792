// The text conversions shared by the plug-in's subsystems. Each asks the platform for the
// size first and gives an empty result when a conversion fails.
#ifndef EDR_TEXT_TEXT_CONVERT_H_
#define EDR_TEXT_TEXT_CONVERT_H_

#include <string>

#include "text/wide_string.h"

// A zero-terminated UTF-8 text to wide. The target is emptied first; a null text or a
// failed conversion leaves it empty and gives 0, otherwise its length in characters.
int Utf8ToWide(const char* text, WideString* target);

// The same in two steps, for memory that the caller holds (a field's own room): the text is
// measured, then decoded into room for `units` code units and a terminator.
struct Utf8Measure {
  size_t bytes = 0;    // before the terminator
  size_t units = 0;    // of the decoded text, terminator not counted
  bool ascii = false;  // every byte below 0x80: the units are the bytes
};
// False for a null text and for one that the platform refuses; an empty text measures 0.
bool MeasureUtf8(const char* text, Utf8Measure* measure);
// Writes the measured text's units and a terminator at `out`; false when the platform refuses.
bool DecodeUtf8(const char* text, const Utf8Measure& measure, WCHAR* out);

// A zero-terminated wide text to the ANSI code page. Gives the length in bytes, 0 on
// failure (target empty). A character the code page lacks becomes its default character.
int WideToAnsi(const WCHAR* text, std::string* target);

// A narrow string of known length, zero bytes included, to wide in the given code page
// (CP_ACP or CP_UTF8); the result has exactly the converted length.
WideString BytesToWide(const std::string& bytes, UINT code_page);

// A wide string of known length to UTF-8 of exactly the converted length.
std::string WideToUtf8(const WideString& wide);

// UTF-16 to UTF-8 straight into memory that the caller has sized, for texts built in one
// pass (WideToUtf8 converts through these too). A surrogate pair becomes one four-byte
// character and an unpaired surrogate U+FFFD (EF BF BD), as the system's conversion does with
// flags 0; zero units are converted like any other.
//
// The room that EncodeUtf8 needs for `length` units at `text`: exact, but that a surrogate
// pair (four bytes) counts six.
size_t Utf8Room(const WCHAR* text, size_t length);
// The most bytes that EncodeUtf8 writes for one unit, in either form: three for a character
// below U+10000 (a lone surrogate's U+FFFD too), two for a doubled quote, four for the two
// units of a pair. Room for this many a unit is room for any text.
constexpr size_t kUtf8MostBytesPerUnit = 3;
// Writes the UTF-8 of `length` units at `text` from `out` on and gives the end of what it
// wrote; the room from `out` on is at least the bytes it writes. The second form writes each
// single quote twice, as an SQL text value doubles its quotes.
char* EncodeUtf8(const WCHAR* text, size_t length, char* out);
char* EncodeUtf8QuotesDoubled(const WCHAR* text, size_t length, char* out);

// ANSI code page bytes to UTF-8: BytesToWide with CP_ACP, then WideToUtf8.
std::string AnsiToUtf8(const std::string& bytes);

// Decodes a UTF-8 value (null gives the empty text) and copies it with its terminator into
// a field of `width` wide characters, never past it: a longer value is cut at width - 1
// (one less when that cut would split a surrogate pair). Gives the decoded length in
// characters, so a caller can tell that a value did not fit (result >= width). A width of
// 0 writes nothing.
size_t CopyUtf8ToField(const char* text, WCHAR* field, size_t width);

// How many leading characters of `value` a field of `width` characters keeps: all of it when
// it fits, else width - 1, one less when that cut would split a surrogate pair.
size_t FieldCutLength(const WideString& value, size_t width);
// The same for `size` characters at `value`.
size_t FieldCutLength(const WCHAR* value, size_t size, size_t width);

// Copies a wide value with its terminator into a field of `width` characters, cut as
// CopyUtf8ToField cuts. Gives the value's length, as CopyUtf8ToField does.
size_t CopyWideToField(const WideString& value, WCHAR* field, size_t width);

template <size_t N>
size_t CopyUtf8ToField(const char* text, WCHAR (&field)[N]) {
  return CopyUtf8ToField(text, field, N);
}
template <size_t N>
size_t CopyWideToField(const WideString& value, WCHAR (&field)[N]) {
  return CopyWideToField(value, field, N);
}

#endif  // EDR_TEXT_TEXT_CONVERT_H_
