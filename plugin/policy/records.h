// The rule records: fixed-size plain records of zero-terminated wide fields, and the three
// operations every record type has. A field of width w holds at most w - 1 characters.
#ifndef EDR_PLUGIN_POLICY_RECORDS_H_
#define EDR_PLUGIN_POLICY_RECORDS_H_

#include <cstddef>

#include "platform/win_api.h"
#include "plugin/policy/policy_fields.h"

// One field of a record type, as the layout tables describe it.
struct FieldSpec {
  const char* name;        // attribute name in the policy and the local file (ASCII)
  const WCHAR* wide_name;  // the same name, wide
  size_t offset;           // byte offset in the record
  size_t width;            // in wide characters, terminator included
  const char* column;      // store column that the field fills
};

struct RecordLayout {
  const FieldSpec* fields;  // in field order: attribute order of the file, column order
  size_t field_count;
  size_t size;  // sizeof the record
};

#define EDR_DECLARE_FIELD(member, width, column) WCHAR member[width];

struct ProcessWhiteItem {
  EDR_FIELDS_PROCESS_WHITE(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct IpWhiteItem {
  EDR_FIELDS_IP_WHITE(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct RegKeyWhiteItem {
  EDR_FIELDS_REGKEY_WHITE(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct DnsWhiteItem {
  EDR_FIELDS_DNS(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct ProcessBlackItem {
  EDR_FIELDS_PROCESS_BLACK(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct IpBlackItem {
  EDR_FIELDS_IP_BLACK(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
struct RegKeyBlackItem {
  EDR_FIELDS_REGKEY_BLACK(EDR_DECLARE_FIELD)
  static const RecordLayout& Layout();
};
// The DNS black list has no black-list handling block: one layout serves both DNS lists.
using DnsBlackItem = DnsWhiteItem;

#undef EDR_DECLARE_FIELD

// Field access by layout entry.
inline WCHAR* FieldOf(void* record, const FieldSpec& field) {
  return reinterpret_cast<WCHAR*>(static_cast<char*>(record) + field.offset);
}
inline const WCHAR* FieldOf(const void* record, const FieldSpec& field) {
  return reinterpret_cast<const WCHAR*>(static_cast<const char*>(record) + field.offset);
}
// The layout entry of a field by its attribute name; null when the layout has none.
const FieldSpec* FindField(const RecordLayout& layout, const char* name);

// Layout-driven forms of the record operations.
void InitRecord(void* record, const RecordLayout& layout);
void CopyRecord(void* target, const void* source, const RecordLayout& layout);
bool RecordsEqual(const void* a, const void* b, const RecordLayout& layout);
// A hash that agrees with RecordsEqual: equal records hash alike.
size_t RecordHash(const void* record, const RecordLayout& layout);

// Every field the empty string; the whole record zero-filled.
template <typename Item>
Item* InitItem(Item* item) {
  InitRecord(item, Item::Layout());
  return item;
}
// Copies every field, terminator included, never past the field's width.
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
