/*
 * Text helpers made of plain loops, in which sizes count characters and a null source text is
 * accepted by the wide ones.
 */
#include "tests/windows/msvc_host/wide_text.h"

uint32_t WideLength(const WCHAR* text) {
  uint32_t length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

bool WideEqual(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  // At the first difference or the common end: "ab" against "abc" compares 0 with 'c'.
  return *a == *b;
}

const WCHAR* WideFind(const WCHAR* text, const WCHAR* part) {
  if (text == nullptr || part == nullptr) return nullptr;
  for (;; ++text) {
    uint32_t i = 0;
    while (part[i] != 0 && text[i] == part[i]) ++i;
    // Tested before the end of text, so an empty part is found even in an empty text.
    if (part[i] == 0) return text;
    if (*text == 0) return nullptr;
  }
}

void WideCopy(WCHAR* buffer, uint32_t size, const WCHAR* text) {
  if (size == 0) return;
  buffer[0] = 0;
  WideAppend(buffer, size, text);
}

void WideAppend(WCHAR* buffer, uint32_t size, const WCHAR* text) {
  uint32_t at = WideLength(buffer);
  // Keeps one place for the terminator: "abcd" into an empty buffer of 4 gives "abc".
  for (; text != nullptr && *text != 0 && at + 1 < size; ++text) buffer[at++] = *text;
  if (at < size) buffer[at] = 0;
}

bool BytesContain(const char* bytes, uint32_t size, const char* part) {
  uint32_t part_size = 0;
  while (part[part_size] != 0) ++part_size;
  // A part longer than size skips the loop and gives false.
  for (uint32_t at = 0; at + part_size <= size; ++at) {
    uint32_t i = 0;
    while (i < part_size && bytes[at + i] == part[i]) ++i;
    if (i == part_size) return true;
  }
  return false;
}
