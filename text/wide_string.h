// The plug-in's wide string: UTF-16 code units, as on Windows, with printf-style formatting.
#ifndef EDR_TEXT_WIDE_STRING_H_
#define EDR_TEXT_WIDE_STRING_H_

#include <cstdarg>
#include <string>

#include "platform/win_api.h"

using WideString = std::basic_string<WCHAR>;

// Formats like printf, for the conversions the plug-in uses: %s (a zero-terminated wide
// string; null prints "(null)"), %d, %i, %u, %x, %X, %c (one wide character) and %%, with
// the flags '0' and '-' and a width (%08x, %-6s), and the length modifiers l (32-bit, as on
// Windows), ll and I64 (64-bit). An unknown conversion is copied as it stands and takes no
// argument.
WideString FormatWide(const WCHAR* format, ...);
WideString FormatWideV(const WCHAR* format, va_list arguments);

// Length of a zero-terminated wide text, at most `limit` characters.
size_t WideLength(const WCHAR* text, size_t limit = static_cast<size_t>(-1));

#endif  // EDR_TEXT_WIDE_STRING_H_
