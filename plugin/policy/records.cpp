#include "plugin/policy/records.h"

#include <cstdint>
#include <cstring>

#include "plugin/common/ascii_case.h"

#define EDR_FIELD_SPEC(member, width, column) \
  FieldSpec{#member, WIDE(#member), offsetof(Self, member), width, column},

#define EDR_DEFINE_LAYOUT(Type, FIELDS)                                              \
  const RecordLayout& Type::Layout() {                                               \
    using Self = Type;                                                               \
    static const FieldSpec kFields[] = {FIELDS(EDR_FIELD_SPEC)};                     \
    static const RecordLayout kLayout{kFields, sizeof(kFields) / sizeof(kFields[0]), \
                                      sizeof(Type)};                                 \
    return kLayout;                                                                  \
  }

EDR_DEFINE_LAYOUT(ProcessWhiteItem, EDR_FIELDS_PROCESS_WHITE)
EDR_DEFINE_LAYOUT(IpWhiteItem, EDR_FIELDS_IP_WHITE)
EDR_DEFINE_LAYOUT(RegKeyWhiteItem, EDR_FIELDS_REGKEY_WHITE)
EDR_DEFINE_LAYOUT(DnsWhiteItem, EDR_FIELDS_DNS)
EDR_DEFINE_LAYOUT(ProcessBlackItem, EDR_FIELDS_PROCESS_BLACK)
EDR_DEFINE_LAYOUT(IpBlackItem, EDR_FIELDS_IP_BLACK)
EDR_DEFINE_LAYOUT(RegKeyBlackItem, EDR_FIELDS_REGKEY_BLACK)

const FieldSpec* FindField(const RecordLayout& layout, const char* name) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    if (std::strcmp(layout.fields[i].name, name) == 0) return &layout.fields[i];
  }
  return nullptr;
}

void InitRecord(void* record, const RecordLayout& layout) { std::memset(record, 0, layout.size); }

void CopyRecord(void* target, const void* source, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    const WCHAR* from = FieldOf(source, field);
    WCHAR* to = FieldOf(target, field);
    size_t n = 0;
    while (n + 1 < field.width && from[n] != 0) {
      to[n] = from[n];
      ++n;
    }
    to[n] = 0;
  }
}

bool RecordsEqual(const void* a, const void* b, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    if (!EqualIgnoringAsciiCase(FieldOf(a, field), FieldOf(b, field), field.width)) return false;
  }
  return true;
}

size_t RecordHash(const void* record, const RecordLayout& layout) {
  // FNV-1a over the folded code units, each field closed by its terminator, so that the
  // same text split differently over the fields hashes differently.
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    const WCHAR* text = FieldOf(record, field);
    for (size_t n = 0; n < field.width; ++n) {
      const WCHAR c = FoldAsciiCase(text[n]);
      hash = (hash ^ static_cast<uint64_t>(c)) * 1099511628211ull;
      if (c == 0) break;
    }
  }
  return static_cast<size_t>(hash);
}
