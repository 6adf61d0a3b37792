#include "common/text_convert.h"

#include <climits>
#include <utility>

#include "platform/platform_services.h"

namespace {

// Both platform calls refuse an empty source and report sizes in int.
bool FitsPlatformLength(size_t length) {
  return length > 0 && length <= static_cast<size_t>(INT_MAX);
}

bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

int Utf8ToWide(const char* text, WideString* target) {
  if (target == nullptr) return 0;
  target->clear();
  if (text == nullptr) return 0;
  // Most values are ASCII, which decodes to the same code units: one pass, no platform call.
  size_t length = 0;
  bool ascii = true;
  for (; text[length] != 0; ++length) {
    if (static_cast<unsigned char>(text[length]) >= 0x80) ascii = false;
  }
  if (ascii && length <= static_cast<size_t>(INT_MAX)) {
    target->assign(text, text + length);
    return static_cast<int>(length);
  }
  // With -1 the size counts the terminator, which the string keeps by itself.
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return 0;
  WideString converted(static_cast<size_t>(size), 0);
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, &converted[0], size) != size) return 0;
  converted.resize(static_cast<size_t>(size) - 1);
  *target = std::move(converted);
  return size - 1;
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
  if (!FitsPlatformLength(wide.size())) return std::string();
  // Most values are ASCII, whose UTF-8 is the code units themselves: one pass, no platform
  // call and none of its copies.
  bool ascii = true;
  for (const WCHAR unit : wide) {
    if (unit >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return std::string(wide.begin(), wide.end());
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, &converted[0], size, nullptr, nullptr) !=
      size) {
    return std::string();
  }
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
  if (kept < size && kept > 0 && IsHighSurrogate(value[kept - 1])) --kept;
  return kept;
}

size_t CopyWideToField(const WideString& value, WCHAR* field, size_t width) {
  if (field == nullptr || width == 0) return value.size();
  const size_t kept = FieldCutLength(value, width);
  value.copy(field, kept);
  field[kept] = 0;
  return value.size();
}
