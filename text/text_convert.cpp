#include "text/text_convert.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/ascii_words.h"
#include "platform/platform_services.h"
#include "platform/utf8_sequence.h"

namespace {

// Both platform calls refuse an empty source and report sizes in int.
bool FitsPlatformLength(size_t length) {
  return length > 0 && length <= static_cast<size_t>(INT_MAX);
}

// Most of any policy's text is ASCII: four units at a time are read as one 64-bit word and,
// when all four are plain ASCII, counted at once.
constexpr size_t kBlock = edr_platform::kUnitsPerWord<WCHAR>;

size_t Utf8RoomOf(const WCHAR* text, size_t length) {
  size_t room = 0;
  size_t i = 0;
  for (; i + kBlock <= length; i += kBlock) {
    if (edr_platform::IsAsciiWord<WCHAR>(edr_platform::LoadWord(text + i))) {
      room += kBlock;
      continue;
    }
    for (size_t k = i; k < i + kBlock; ++k) {
      room += 1 + (text[k] >= 0x80) + (text[k] >= 0x800);
    }
  }
  for (; i < length; ++i) room += 1 + (text[i] >= 0x80) + (text[i] >= 0x800);
  return room;
}

// The ASCII runs go over whole (CopyAsciiRun); each unit that stops one is written here, and
// so are the characters beyond ASCII that follow it, up to the next ASCII unit of a run.
template <typename RunClass>
char* EncodeUtf8Of(const WCHAR* text, size_t length, char* out) {
  const WCHAR* const end = text + length;
  while (text != end) {
    const size_t copied =
        edr_platform::CopyAsciiRun<RunClass>(text, static_cast<size_t>(end - text), out);
    text += copied;
    out += copied;
    while (text != end && !RunClass::Holds(*text)) {
      const WCHAR unit = *text;
      if (unit < 0x80) {  // a doubled quote
        *out++ = static_cast<char>(unit);
        *out++ = static_cast<char>(unit);
        ++text;
        continue;
      }
      // Beyond ASCII, the character as Windows writes it: a lone surrogate as U+FFFD.
      const edr_platform::Utf16Sequence character =
          edr_platform::ReadUtf16Sequence(text, static_cast<size_t>(end - text));
      text += character.size;
      out = edr_platform::WriteUtf8(character.code_point, out);
    }
  }
  return out;
}

}  // namespace

size_t Utf8Room(const WCHAR* text, size_t length) { return Utf8RoomOf(text, length); }

char* EncodeUtf8(const WCHAR* text, size_t length, char* out) {
  return EncodeUtf8Of<edr_platform::AsciiRunClass<0>>(text, length, out);
}

char* EncodeUtf8QuotesDoubled(const WCHAR* text, size_t length, char* out) {
  return EncodeUtf8Of<edr_platform::AsciiRunClass<0, '\''>>(text, length, out);
}

bool MeasureUtf8(const char* text, Utf8Measure* measure) {
  *measure = Utf8Measure();
  if (text == nullptr) return false;
  // Most values are ASCII, which decodes to the same code units: one pass, no platform call.
  size_t length = 0;
  bool ascii = true;
  for (; text[length] != 0; ++length) {
    if (static_cast<unsigned char>(text[length]) >= 0x80) ascii = false;
  }
  measure->bytes = length;
  if (ascii && length <= static_cast<size_t>(INT_MAX)) {
    measure->ascii = true;
    measure->units = length;
    return true;
  }
  // With -1 the size counts the terminator.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return false;
  measure->units = static_cast<size_t>(size) - 1;
  return true;
}

bool DecodeUtf8(const char* text, const Utf8Measure& measure, WCHAR* out) {
  if (measure.ascii) {
    for (size_t i = 0; i < measure.units; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[measure.units] = 0;
    return true;
  }
  const int size = static_cast<int>(measure.units + 1);
  return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, size) == size;
}

int Utf8ToWide(const char* text, WideString* target) {
  if (target == nullptr) return 0;
  target->clear();
  Utf8Measure measure;
  if (!MeasureUtf8(text, &measure) || measure.units == 0) return 0;
  WideString converted(measure.units + 1, 0);
  if (!DecodeUtf8(text, measure, &converted[0])) return 0;
  converted.resize(measure.units);
  *target = std::move(converted);
  return static_cast<int>(measure.units);
}

int WideToAnsi(const WCHAR* text, std::string* target) {
  if (target == nullptr) return 0;
  target->clear();
  if (text == nullptr) return 0;
  const UINT ansi = edr_platform::CodePage(CP_ACP);
  const int size = WideCharToMultiByte(ansi, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return 0;
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(ansi, 0, text, -1, &converted[0], size, nullptr, nullptr) != size) {
    return 0;
  }
  converted.resize(static_cast<size_t>(size) - 1);
  *target = std::move(converted);
  return size - 1;
}

WideString BytesToWide(const std::string& bytes, UINT code_page) {
  if (!FitsPlatformLength(bytes.size())) return WideString();
  const UINT page = edr_platform::CodePage(code_page);
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(page, 0, bytes.data(), length, nullptr, 0);
  if (size <= 0) return WideString();
  WideString converted(static_cast<size_t>(size), 0);
  if (MultiByteToWideChar(page, 0, bytes.data(), length, &converted[0], size) != size) {
    return WideString();
  }
  return converted;
}

std::string WideToUtf8(const WideString& wide) {
  // The platform's size limit stays the limit, so that what converts is what converted when
  // the platform converted it.
  if (!FitsPlatformLength(wide.size())) return std::string();
  std::string converted(Utf8Room(wide.data(), wide.size()), '\0');
  char* const end = EncodeUtf8(wide.data(), wide.size(), &converted[0]);
  converted.resize(static_cast<size_t>(end - converted.data()));
  return converted;
}

std::string AnsiToUtf8(const std::string& bytes) { return WideToUtf8(BytesToWide(bytes, CP_ACP)); }

size_t CopyUtf8ToField(const char* text, WCHAR* field, size_t width) {
  WideString value;
  Utf8ToWide(text, &value);
  return CopyWideToField(value, field, width);
}

size_t FieldCutLength(const WideString& value, size_t width) {
  return FieldCutLength(value.c_str(), value.size(), width);
}

size_t FieldCutLength(const WCHAR* value, size_t size, size_t width) {
  if (width == 0) return 0;
  size_t kept = size < width ? size : width - 1;
  // A cut between the two halves of a surrogate pair would leave half a character.
  if (kept < size && kept > 0 && edr_platform::IsHighSurrogate(value[kept - 1])) --kept;
  return kept;
}

size_t CopyWideToField(const WideString& value, WCHAR* field, size_t width) {
  if (field == nullptr || width == 0) return value.size();
  const size_t kept = FieldCutLength(value, width);
  value.copy(field, kept);
  field[kept] = 0;
  return value.size();
}
