/*
 * Builds one line of text in a fixed buffer and writes it to the standard output. Each piece goes
 * byte by byte through Put, which drops what no longer fits, and returns the line so that calls
 * can be chained. Write sends the whole line in one call and empties the buffer, after which the
 * object can be used again.
 */
#include "tests/windows/msvc_host/output.h"

#include "tests/windows/msvc_host/kernel32_imports.h"

void Line::Put(char c) {
  // One place is kept for the line feed.
  if (size_ + 1 < sizeof(text_)) text_[size_++] = c;
}

Line& Line::Text(const char* text) {
  for (; text != nullptr && *text != 0; ++text) Put(*text);
  return *this;
}

Line& Line::Number(uint32_t value) {
  // Ten digits hold the largest value, 4294967295; they come out lowest first and are put in
  // reverse.
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) Put(digits[--count]);
  return *this;
}

Line& Line::Signed(int32_t value) {
  if (value < 0) {
    Put('-');
    // Negated as unsigned, because -2147483648 has no positive int32_t.
    return Number(0u - static_cast<uint32_t>(value));
  }
  Put('+');
  return Number(static_cast<uint32_t>(value));
}

Line& Line::Hex(uint32_t value) {
  Text("0x");
  bool started = false;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const uint32_t digit = (value >> shift) & 0xF;
    // Leading zeros are skipped, but the last digit is always put, so 0 gives 0x0.
    if (digit == 0 && !started && shift != 0) continue;
    started = true;
    Put("0123456789abcdef"[digit]);
  }
  return *this;
}

// 12345 gives 12.345 and 7 gives 0.007: the three decimals are put singly to keep their zeros.
Line& Line::Thousandths(uint32_t thousandths) {
  Number(thousandths / 1000);
  Put('.');
  Put(static_cast<char>('0' + thousandths / 100 % 10));
  Put(static_cast<char>('0' + thousandths / 10 % 10));
  Put(static_cast<char>('0' + thousandths % 10));
  return *this;
}

Line& Line::Wide(const WCHAR* text) {
  for (; text != nullptr && *text != 0; ++text) {
    const uint32_t c = static_cast<uint16_t>(*text);
    if (c < 0x80) {
      Put(static_cast<char>(c));
    } else if (c < 0x800) {
      Put(static_cast<char>(0xC0 | (c >> 6)));
      Put(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0xD800 && c < 0xE000) {
      // Each half of a surrogate pair comes here, so one such character gives two question marks.
      Put('?');
    } else {
      Put(static_cast<char>(0xE0 | (c >> 12)));
      Put(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      Put(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return *this;
}

void Line::Write() {
  text_[size_++] = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(kStdOutputHandle), text_, size_, &written, nullptr);
  size_ = 0;
}
