#include "text/wide_string.h"

#include <cstdint>

namespace {

// One conversion of a format: %[flags][width][length]type.
struct Conversion {
  bool left_align = false;  // '-'
  bool zero_pad = false;    // '0'
  size_t width = 0;
  bool wide_integer = false;  // ll or I64
};

// Widths beyond this are kept at it, so that a stray digit run cannot ask for gigabytes.
constexpr size_t kMaxWidth = 4096;

void AppendPadded(const WideString& body, const Conversion& conversion, bool numeric,
                  WideString* out) {
  if (body.size() >= conversion.width) {
    out->append(body);
    return;
  }
  const size_t padding = conversion.width - body.size();
  if (conversion.left_align) {
    out->append(body);
    out->append(padding, u' ');
  } else if (conversion.zero_pad && numeric) {
    // Zeros go between the sign and the digits: "-0042".
    const size_t sign = !body.empty() && body[0] == u'-' ? 1 : 0;
    out->append(body, 0, sign);
    out->append(padding, u'0');
    out->append(body, sign, WideString::npos);
  } else {
    out->append(padding, u' ');
    out->append(body);
  }
}

WideString Digits(uint64_t value, unsigned base, bool upper_case) {
  const char* const digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
  WideString reversed;
  do {
    reversed.push_back(static_cast<WCHAR>(digits[value % base]));
    value /= base;
  } while (value != 0);
  return WideString(reversed.rbegin(), reversed.rend());
}

WideString SignedDigits(int64_t value) {
  // The magnitude of INT64_MIN does not fit in int64_t, so it is taken in unsigned form.
  const uint64_t magnitude =
      value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
  WideString text = Digits(magnitude, 10, false);
  if (value < 0) text.insert(text.begin(), u'-');
  return text;
}

}  // namespace

namespace {

// Reads the flags, the width and the length modifier of a conversion, from just after its
// '%'; *p is left at the conversion's type character.
Conversion ParseConversion(const WCHAR** p) {
  Conversion conversion;
  const WCHAR* q = *p;
  for (;; ++q) {
    if (*q == u'-') {
      conversion.left_align = true;
    } else if (*q == u'0') {
      conversion.zero_pad = true;
    } else {
      break;
    }
  }
  while (*q >= u'0' && *q <= u'9') {
    conversion.width = conversion.width * 10 + static_cast<size_t>(*q - u'0');
    if (conversion.width > kMaxWidth) conversion.width = kMaxWidth;
    ++q;
  }
  // On Windows 'l' keeps 32 bits (LONG and DWORD are long there); ll and I64 take 64.
  if (q[0] == u'l' && q[1] == u'l') {
    conversion.wide_integer = true;
    q += 2;
  } else if (q[0] == u'I' && q[1] == u'6' && q[2] == u'4') {
    conversion.wide_integer = true;
    q += 3;
  } else if (q[0] == u'l') {
    ++q;
  }
  *p = q;
  return conversion;
}

// Appends the conversion of type `type`, taking its argument, if any, from *arguments. False
// for a type that is not one of ours: nothing is then taken or appended.
bool AppendConverted(WCHAR type, const Conversion& conversion, va_list* arguments,
                     WideString* out) {
  switch (type) {
    case u'%':
      out->push_back(u'%');
      return true;
    case u's': {
      const WCHAR* const text = va_arg(*arguments, const WCHAR*);
      AppendPadded(text != nullptr ? WideString(text) : WideString(WIDE("(null)")), conversion,
                   false, out);
      return true;
    }
    case u'c':
      // A wide character is promoted to int when it is passed through "...".
      AppendPadded(WideString(1, static_cast<WCHAR>(va_arg(*arguments, int))), conversion, false,
                   out);
      return true;
    case u'd':
    case u'i': {
      const int64_t value =
          conversion.wide_integer ? va_arg(*arguments, long long) : va_arg(*arguments, int);
      AppendPadded(SignedDigits(value), conversion, true, out);
      return true;
    }
    case u'u':
    case u'x':
    case u'X': {
      const uint64_t value = conversion.wide_integer ? va_arg(*arguments, unsigned long long)
                                                     : va_arg(*arguments, unsigned int);
      const unsigned base = type == u'u' ? 10 : 16;
      AppendPadded(Digits(value, base, type == u'X'), conversion, true, out);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

WideString FormatWideV(const WCHAR* format, va_list arguments) {
  WideString out;
  if (format == nullptr) return out;
  // Taken by the conversions through a pointer: a va_list handed on by value cannot be read on
  // by its sender afterwards.
  va_list remaining;
  va_copy(remaining, arguments);
  const WCHAR* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    const WCHAR* const start = p++;
    const Conversion conversion = ParseConversion(&p);
    if (!AppendConverted(*p, conversion, &remaining, &out)) {
      // Not a conversion of ours: the text stands as it was written, and no argument is
      // taken. A format ending in the middle of a conversion ends here too.
      out.append(start, *p != 0 ? p + 1 : p);
      if (*p == 0) break;
    }
    ++p;
  }
  va_end(remaining);
  return out;
}

WideString FormatWide(const WCHAR* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WideString result = FormatWideV(format, arguments);
  va_end(arguments);
  return result;
}

size_t WideLength(const WCHAR* text, size_t limit) {
  if (text == nullptr) return 0;
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  return length;
}
