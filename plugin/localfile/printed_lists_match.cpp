#include "plugin/localfile/printed_lists_match.h"

#include <cstring>
#include <vector>

#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/local_policy_printer.h"

namespace {

// U+FFFD in UTF-8.
constexpr unsigned char kReplacement[] = {0xEF, 0xBF, 0xBD};

// Reads exactly `size` bytes; false when the file ends or fails before.
bool ReadExactly(HANDLE file, char* buffer, size_t size) {
  for (size_t filled = 0; filled < size;) {
    DWORD read = 0;
    if (!ReadFile(file, buffer + filled, static_cast<DWORD>(size - filled), &read, nullptr) ||
        read == 0) {
      return false;
    }
    filled += read;
  }
  return true;
}

bool AtEnd(HANDLE file) {
  char byte = 0;
  DWORD read = 0;
  return ReadFile(file, &byte, 1, &read, nullptr) && read == 0;
}

}  // namespace

bool PrintedTextReadsBackWhole(const char* text, size_t size) {
  const char* const end = text + size;
  for (const char* p = text;;) {
    const void* lead = std::memchr(p, kReplacement[0], static_cast<size_t>(end - p));
    if (lead == nullptr) return true;
    p = static_cast<const char*>(lead);
    // A sequence cut at the end of the text counts as the character: never read past it.
    if (static_cast<size_t>(end - p) < sizeof kReplacement ||
        std::memcmp(p, kReplacement, sizeof kReplacement) == 0) {
      return false;
    }
    ++p;
  }
}

bool FileHoldsPrintedLists(HANDLE file, const PolicyLists& lists) {
  // Printed a piece at a time, not in the writer's larger chunks: a file that differs early
  // costs the print of a piece, not of a chunk.
  std::vector<char> bytes(kTextPieceBytes + kTextPieceBytes / 16);
  if (!ReadExactly(file, bytes.data(), kUtf8ByteOrderMarkSize) ||
      std::memcmp(bytes.data(), kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize) != 0) {
    return false;
  }
  const auto compare = [&](const char* piece, size_t size) {
    if (!PrintedTextReadsBackWhole(piece, size)) return false;
    if (bytes.size() < size) bytes.resize(size);
    return ReadExactly(file, bytes.data(), size) && std::memcmp(bytes.data(), piece, size) == 0;
  };
  return PrintPolicyText(lists, compare, kTextPieceBytes) && AtEnd(file);
}
