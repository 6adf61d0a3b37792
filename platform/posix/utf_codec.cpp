#include "platform/posix/utf_codec.h"

#include "platform/utf8_sequence.h"

namespace edr_platform {
namespace {

// Appends the run of ASCII characters that starts at `i` in one step (most of any policy's
// text is ASCII) and gives where the run ends.
template <typename Unit, typename Out>
size_t AppendAsciiRun(const Unit* text, size_t i, size_t length, Out* out) {
  const size_t start = i;
  while (i < length && text[i] < 0x80) ++i;
  out->append(text + start, text + i);
  return i;
}

}  // namespace

// Decodes as Windows does: each maximal ill-formed subsequence becomes one U+FFFD (see
// ReadUtf8Sequence). With `strict` the first one fails the conversion instead.
bool DecodeUtf8(const unsigned char* text, size_t length, bool strict, std::u16string* out) {
  out->reserve(out->size() + length);
  size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      i = AppendAsciiRun(text, i, length, out);
      continue;
    }
    const Utf8Sequence sequence = ReadUtf8Sequence(text + i, length - i);
    i += sequence.size;
    if (!sequence.complete) {
      if (strict) return false;
      out->push_back(kReplacementCharacter);
      continue;
    }
    AppendUtf16(sequence.code_point, out);
  }
  return true;
}

// A surrogate pair becomes one 4-byte character; an unpaired surrogate becomes U+FFFD
// (EF BF BD), as Windows does with flags 0.
void EncodeUtf8(const char16_t* text, size_t length, std::string* out) {
  out->reserve(out->size() + length);
  size_t i = 0;
  while (i < length) {
    if (text[i] < 0x80) {
      i = AppendAsciiRun(text, i, length, out);
      continue;
    }
    const Utf16Sequence sequence = ReadUtf16Sequence(text + i, length - i);
    char bytes[kMaxUtf8Bytes];
    out->append(bytes, WriteUtf8(sequence.code_point, bytes));
    i += sequence.size;
  }
}

bool HasUnpairedSurrogate(const char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace edr_platform
