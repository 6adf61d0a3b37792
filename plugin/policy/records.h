// The rule records: one text per field, each at its own length, and the operations every
// record type has. A field of width w holds at most w - 1 characters.
#ifndef EDR_PLUGIN_POLICY_RECORDS_H_
#define EDR_PLUGIN_POLICY_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/win_api.h"
#include "plugin/policy/policy_fields.h"
#include "text/wide_string.h"

// The value of one field, held at its own length. The field's width stays the rule of what
// it may hold (at most width - 1 characters): the intake and the reader skip a record whose
// value does not fit, so a value here is always what a fixed-width field would have held.
//
// A field either owns its text (assigned on its own; re-assigning reuses the room) or points
// into the one block that CopyRecord gives the whole record: filling a reusable record and
// copying it costs a record two allocations, not one per field, and freeing it two frees (a
// record read from the host has its texts in the room after it: one of each). A field is
// neither copied nor moved on its own, so that nothing points into a block gone.
struct RecordLayout;

// The one block that holds a copied record's field texts, each with its terminator.
using RecordBlock = std::unique_ptr<WCHAR[]>;

class FieldText {
 public:
  FieldText() = default;
  FieldText(const FieldText&) = delete;
  FieldText& operator=(const FieldText&) = delete;
  ~FieldText() { Release(); }

  const WCHAR* c_str() const { return text_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // A copy of the text: for the tests and log lines, not for the paths that handle every rule.
  WideString text() const { return WideString(text_, size_); }
  operator WideString() const { return text(); }  // NOLINT(google-explicit-constructor)
  // Keeps `text` up to its first terminator, at most `limit` characters of it.
  void Assign(const WCHAR* text, size_t limit);
  void Assign(const WideString& text) { Assign(text.c_str(), text.size()); }
  // Takes `text` as it is: the caller has made sure that it holds no terminator. The string
  // keeps its room for the caller's next value.
  void Take(WideString&& text) { Store(text.c_str(), text.size()); }
  // Decodes a zero-terminated UTF-8 value straight into the field, cut as CopyUtf8ToField
  // cuts; null or a failed conversion gives the empty text. Gives the decoded length.
  size_t AssignUtf8(const char* text, size_t width);
  void Clear();

 private:
  friend void CopyRecord(void* target, const void* source, const RecordLayout& layout);
  friend void PointRecordAt(void* record, const RecordLayout& layout, const WCHAR* texts,
                            const uint32_t* sizes);

  // Room of its own for `size` units and a terminator; the text is then empty if the room was
  // new.
  void Reserve(size_t size);
  // Copies `size` units that hold no terminator, into the field's own room.
  void Store(const WCHAR* text, size_t size);
  // Points the field at `size` units of a record's block, terminated there.
  void Point(const WCHAR* text, size_t size);
  void Release();

  static const WCHAR kEmpty[1];
  const WCHAR* text_ = kEmpty;
  WCHAR* owned_ = nullptr;  // the field's own room, text_ when set
  uint32_t size_ = 0;
  uint32_t room_ = 0;  // units of owned_, terminator included
};

// A field of `Width` wide characters, terminator included.
template <size_t Width>
class Field : public FieldText {
 public:
  static constexpr size_t kWidth = Width;
};

// One field of a record type, as the layout tables describe it.
struct FieldSpec {
  const char* name;        // attribute name in the policy and the local file (ASCII)
  const WCHAR* wide_name;  // the same name, wide
  size_t offset;           // of the field in a record of the layout's type
  size_t width;            // in wide characters, terminator included
  const char* column;      // store column that the field fills
};

// The allocation of every record type: a record may be allocated with room after it for the
// texts of its fields (NewItemWithTexts), so that a rule read from the host costs one
// allocation, not a record and a block. Freed whole, whatever the room.
struct RecordAllocation {
  // Room for `units` wide characters after the record.
  struct TextRoom {
    size_t units;
  };
  static void* operator new(size_t size) { return ::operator new(size); }
  static void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
  }
  static void* operator new(size_t size, TextRoom room, const std::nothrow_t& tag) noexcept {
    if (room.units > (SIZE_MAX - size) / sizeof(WCHAR)) return nullptr;
    return ::operator new(size + room.units * sizeof(WCHAR), tag);
  }
  static void operator delete(void* memory) noexcept { ::operator delete(memory); }
  static void operator delete(void* memory, const std::nothrow_t&) noexcept {
    ::operator delete(memory);
  }
  static void operator delete(void* memory, TextRoom, const std::nothrow_t&) noexcept {
    ::operator delete(memory);
  }
};

struct RecordLayout {
  const FieldSpec* fields;  // in field order: attribute order of the file, column order
  size_t field_count;
  RecordBlock* (*block)(void* record);  // the record's block
};

#define EDR_DECLARE_FIELD(member, width, column) Field<width> member;

struct ProcessWhiteItem : RecordAllocation {
  EDR_FIELDS_PROCESS_WHITE(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct IpWhiteItem : RecordAllocation {
  EDR_FIELDS_IP_WHITE(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct RegKeyWhiteItem : RecordAllocation {
  EDR_FIELDS_REGKEY_WHITE(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct DnsWhiteItem : RecordAllocation {
  EDR_FIELDS_DNS(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct ProcessBlackItem : RecordAllocation {
  EDR_FIELDS_PROCESS_BLACK(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct IpBlackItem : RecordAllocation {
  EDR_FIELDS_IP_BLACK(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
struct RegKeyBlackItem : RecordAllocation {
  EDR_FIELDS_REGKEY_BLACK(EDR_DECLARE_FIELD)
  RecordBlock block;
  static const RecordLayout& Layout();
};
// The DNS black list has no black-list handling block: one layout serves both DNS lists.
using DnsBlackItem = DnsWhiteItem;

#undef EDR_DECLARE_FIELD

// Field access by layout entry: at its offset in the record, which every pass over a record's
// fields takes without a call.
inline FieldText& FieldOf(void* record, const FieldSpec& field) {
  return *reinterpret_cast<FieldText*>(static_cast<char*>(record) + field.offset);
}
inline const FieldText& FieldOf(const void* record, const FieldSpec& field) {
  return *reinterpret_cast<const FieldText*>(static_cast<const char*>(record) + field.offset);
}
// The layout entry of a field by its attribute name; null when the layout has none.
const FieldSpec* FindField(const RecordLayout& layout, const char* name);

// Copies a value into a field of `width` characters, cut as a fixed-width field would have
// held it (at width - 1, one less when that cut would split a surrogate pair; at the first
// terminator). Gives the value's whole length, so that a caller can tell that it did not fit
// (result >= width). The UTF-8 form decodes first; null gives the empty text.
size_t CopyWideToField(const WideString& value, FieldText& field, size_t width);
size_t CopyUtf8ToField(const char* text, FieldText& field, size_t width);
template <size_t Width>
size_t CopyWideToField(const WideString& value, Field<Width>& field) {
  return CopyWideToField(value, field, Width);
}
template <size_t Width>
size_t CopyUtf8ToField(const char* text, Field<Width>& field) {
  return CopyUtf8ToField(text, field, Width);
}

// Layout-driven forms of the record operations.
void InitRecord(void* record, const RecordLayout& layout);
void CopyRecord(void* target, const void* source, const RecordLayout& layout);
// Gives the record `block` as its one block: it holds the texts of the non-empty fields in
// field order, each followed by its terminator, and sizes[i] is field i's length (0: empty,
// no room in the block). The record's fields then point into it.
void AdoptRecordBlock(void* record, const RecordLayout& layout, RecordBlock block,
                      const uint32_t* sizes);
// The same, for texts laid out as a block is but held elsewhere, as long as the record (the
// room that NewItemWithTexts gives it).
void PointRecordAt(void* record, const RecordLayout& layout, const WCHAR* texts,
                   const uint32_t* sizes);
bool RecordsEqual(const void* a, const void* b, const RecordLayout& layout);
// A hash that agrees with RecordsEqual: equal records hash alike.
size_t RecordHash(const void* record, const RecordLayout& layout);

// Every field the empty string.
template <typename Item>
Item* InitItem(Item* item) {
  InitRecord(item, Item::Layout());
  return item;
}
// Copies every field.
template <typename Item>
Item* CopyItem(Item* target, const Item* source) {
  CopyRecord(target, source, Item::Layout());
  return target;
}
// Every field equal, ASCII letters without regard to case, every other code unit exactly.
template <typename Item>
bool ItemsEqual(const Item& a, const Item& b) {
  return RecordsEqual(&a, &b, Item::Layout());
}
template <typename Item>
size_t ItemHash(const Item& item) {
  return RecordHash(&item, Item::Layout());
}

#endif  // EDR_PLUGIN_POLICY_RECORDS_H_
