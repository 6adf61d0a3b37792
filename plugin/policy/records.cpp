#include "plugin/policy/records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "plugin/policy/record_hash_key.h"
#include "text/ascii_case.h"
#include "text/siphash.h"
#include "text/text_convert.h"

namespace {

// Where `field` stands in `record`, measured on a record of the type: offsetof is not defined
// for every record type with every compiler (the block's pointer is standard-layout with some
// standard libraries only).
template <typename Record>
size_t OffsetIn(const Record& record, const FieldText& field) {
  return static_cast<size_t>(reinterpret_cast<const char*>(&field) -
                             reinterpret_cast<const char*>(&record));
}

}  // namespace

#define EDR_FIELD_SPEC(member, width, column) \
  FieldSpec{#member, WIDE(#member), OffsetIn(probe, probe.member), width, column},

#define EDR_DEFINE_LAYOUT(Type, FIELDS)                                                   \
  const RecordLayout& Type::Layout() {                                                    \
    using Self = Type;                                                                    \
    static const Self probe;                                                              \
    static const FieldSpec kFields[] = {FIELDS(EDR_FIELD_SPEC)};                          \
    static const RecordLayout kLayout{                                                    \
        kFields, sizeof(kFields) / sizeof(kFields[0]),                                    \
        [](void* record) -> RecordBlock* { return &static_cast<Self*>(record)->block; }}; \
    return kLayout;                                                                       \
  }

EDR_DEFINE_LAYOUT(ProcessWhiteItem, EDR_FIELDS_PROCESS_WHITE)
EDR_DEFINE_LAYOUT(IpWhiteItem, EDR_FIELDS_IP_WHITE)
EDR_DEFINE_LAYOUT(RegKeyWhiteItem, EDR_FIELDS_REGKEY_WHITE)
EDR_DEFINE_LAYOUT(DnsWhiteItem, EDR_FIELDS_DNS)
EDR_DEFINE_LAYOUT(ProcessBlackItem, EDR_FIELDS_PROCESS_BLACK)
EDR_DEFINE_LAYOUT(IpBlackItem, EDR_FIELDS_IP_BLACK)
EDR_DEFINE_LAYOUT(RegKeyBlackItem, EDR_FIELDS_REGKEY_BLACK)

const WCHAR FieldText::kEmpty[1] = {0};

void FieldText::Assign(const WCHAR* text, size_t limit) {
  size_t length = 0;
  while (length < limit && text[length] != 0) ++length;
  Store(text, length);
}

void FieldText::Reserve(size_t size) {
  if (size < room_) return;
  // The sizes are kept in 32 bits: a field's width is far below, and a value of 2^32 units is
  // memory that cannot be had, as for any other allocation.
  if (size >= UINT32_MAX) throw std::bad_alloc();
  WCHAR* const room = new WCHAR[size + 1];
  delete[] owned_;
  owned_ = room;
  room_ = static_cast<uint32_t>(size + 1);
  text_ = kEmpty;
  size_ = 0;
}

void FieldText::Store(const WCHAR* text, size_t size) {
  Reserve(size);
  // memmove: the text may be a part of the field's own.
  if (size != 0) std::memmove(owned_, text, size * sizeof(WCHAR));
  owned_[size] = 0;
  text_ = owned_;
  size_ = static_cast<uint32_t>(size);
}

void FieldText::Point(const WCHAR* text, size_t size) {
  if (owned_ != nullptr) Release();
  text_ = text;
  size_ = static_cast<uint32_t>(size);
}

void FieldText::Clear() {
  // Owned room stays for the next value: a record filled again and again allocates once.
  if (owned_ != nullptr) {
    owned_[0] = 0;
    text_ = owned_;
  } else {
    text_ = kEmpty;
  }
  size_ = 0;
}

void FieldText::Release() {
  delete[] owned_;
  owned_ = nullptr;
  room_ = 0;
  text_ = kEmpty;
  size_ = 0;
}

const FieldSpec* FindField(const RecordLayout& layout, const char* name) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    if (std::strcmp(layout.fields[i].name, name) == 0) return &layout.fields[i];
  }
  return nullptr;
}

size_t CopyWideToField(const WideString& value, FieldText& field, size_t width) {
  field.Assign(value.c_str(), FieldCutLength(value, width));
  return value.size();
}

size_t CopyUtf8ToField(const char* text, FieldText& field, size_t width) {
  return field.AssignUtf8(text, width);
}

size_t FieldText::AssignUtf8(const char* text, size_t width) {
  // Decoded straight into the field's own room, as Utf8ToWide decodes: a field filled again
  // and again from the file allocates only when a value is longer than any before.
  Clear();
  Utf8Measure measure;
  if (!MeasureUtf8(text, &measure)) return 0;
  Reserve(measure.units);
  if (!DecodeUtf8(text, measure, owned_)) {
    Clear();
    return 0;
  }
  const size_t decoded = measure.units;
  // A decoded value holds no terminator of its own: the cut is the only one.
  const size_t kept = FieldCutLength(owned_, decoded, width);
  owned_[kept] = 0;
  text_ = owned_;
  size_ = static_cast<uint32_t>(kept);
  return decoded;
}

void InitRecord(void* record, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) FieldOf(record, layout.fields[i]).Clear();
}

void CopyRecord(void* target, const void* source, const RecordLayout& layout) {
  size_t units = 0;
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldText& field = FieldOf(source, layout.fields[i]);
    if (!field.empty()) units += field.size() + 1;
  }
  // All of the texts in one block, filled before the target lets go of its own: the source
  // may be the target.
  RecordBlock block(units == 0 ? nullptr : new WCHAR[units]);
  WCHAR* next = block.get();
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldText& field = FieldOf(source, layout.fields[i]);
    if (field.empty()) continue;
    std::memcpy(next, field.c_str(), field.size() * sizeof(WCHAR));
    next[field.size()] = 0;
    next += field.size() + 1;
  }
  next = block.get();
  for (size_t i = 0; i < layout.field_count; ++i) {
    FieldText& field = FieldOf(target, layout.fields[i]);
    const size_t size = FieldOf(source, layout.fields[i]).size();
    if (size == 0) {
      field.Release();
      continue;
    }
    field.Point(next, size);
    next += size + 1;
  }
  *layout.block(target) = std::move(block);
}

void AdoptRecordBlock(void* record, const RecordLayout& layout, RecordBlock block,
                      const uint32_t* sizes) {
  PointRecordAt(record, layout, block.get(), sizes);
  *layout.block(record) = std::move(block);
}

void PointRecordAt(void* record, const RecordLayout& layout, const WCHAR* texts,
                   const uint32_t* sizes) {
  const WCHAR* next = texts;
  for (size_t i = 0; i < layout.field_count; ++i) {
    FieldText& field = FieldOf(record, layout.fields[i]);
    if (sizes[i] == 0) {
      field.Point(FieldText::kEmpty, 0);
      continue;
    }
    field.Point(next, sizes[i]);
    next += sizes[i] + 1;
  }
}

bool RecordsEqual(const void* a, const void* b, const RecordLayout& layout) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    const FieldText& x = FieldOf(a, field);
    const FieldText& y = FieldOf(b, field);
    if (x.size() != y.size()) return false;
    // Most fields of equal records are the same code units: compared first, at memory speed.
    if (std::memcmp(x.c_str(), y.c_str(), x.size() * sizeof(WCHAR)) != 0 &&
        !EqualIgnoringAsciiCase(x.c_str(), y.c_str(), x.size())) {
      return false;
    }
  }
  return true;
}

size_t RecordHash(const void* record, const RecordLayout& layout) {
  static_assert(sizeof(WCHAR) == 2, "four code units to a word");
  // Keyed with the process's own key: records that collide cannot be computed from outside
  // (an unkeyed mix can be run backwards, and records made to share one hash would walk one
  // cluster of change detection's table each). SipHash-1-3, the form made for hash tables.
  SipHasher13 hasher(RecordHashKey());
  // Each field as its length and its folded code units, four to a word: the length first, in
  // the unit that the first word leaves free, so that the words tell the fields apart (the
  // same text split differently over the fields makes other words). A length never reaches
  // 2^16.
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldText& text = FieldOf(record, layout.fields[i]);
    const WCHAR* const units = text.c_str();
    const size_t size = text.size();
    uint64_t head = 0;
    size_t n = 0;
    for (; n < size && n < 3; ++n) head |= static_cast<uint64_t>(units[n]) << (16 * (n + 1));
    hasher.AddBlock(FoldAsciiCaseOfFour(head) | static_cast<uint64_t>(size & 0xFFFF));
    for (; n + 4 <= size; n += 4) {
      uint64_t word;
      std::memcpy(&word, units + n, sizeof(word));
      hasher.AddBlock(FoldAsciiCaseOfFour(word));
    }
    if (n < size) {
      uint64_t tail = 0;
      for (int shift = 0; n < size; ++n, shift += 16)
        tail |= static_cast<uint64_t>(units[n]) << shift;
      hasher.AddBlock(FoldAsciiCaseOfFour(tail));
    }
  }
  return static_cast<size_t>(hasher.Finish());
}
