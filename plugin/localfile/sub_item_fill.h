// One record filled from a sub-item's attributes, as both readers of the local file fill it
// (the document reader and the plain-form scanner): each attribute to the field of its name,
// and the record kept only when every value fits its field.
#ifndef EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_
#define EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

#include "plugin/policy/policy_lists.h"

template <typename Item>
class SubItemFill {
 public:
  SubItemFill()
      : layout_(Item::Layout()), lengths_(layout_.field_count), seen_(layout_.field_count) {}

  const RecordLayout& layout() const { return layout_; }

  // Starts the next record, every field empty and none met. The fields are filled in one
  // record kept for the whole list, whose room serves record after record: only a record that
  // is kept gets memory of its own, in Take.
  void Start() {
    InitItem(&record_);
    std::fill(lengths_.begin(), lengths_.end(), 0);
    std::fill(seen_.begin(), seen_.end(), false);
    next_ = 0;
  }

  // The index of the field whose name `named(name)` accepts, layout().field_count for none. A
  // file written here has the fields in layout order, so the one after the last met is tried
  // first.
  template <typename Named>
  size_t Find(const Named& named) const {
    const size_t count = layout_.field_count;
    if (next_ < count && named(layout_.fields[next_].name)) return next_;
    for (size_t i = 0; i < count; ++i) {
      if (named(layout_.fields[i].name)) return i;
    }
    return count;
  }

  // Meets the field at `index`: true the first time in this record, false when its attribute
  // was given before.
  bool MeetOnce(size_t index) {
    next_ = index + 1;
    if (seen_[index]) return false;
    seen_[index] = true;
    return true;
  }

  FieldText& Field(size_t index) { return FieldOf(&record_, layout_.fields[index]); }
  // The whole length of the value met for the field, in wide characters, whether kept or not.
  void SetLength(size_t index, size_t length) { lengths_[index] = length; }

  // The first field, in layout order, whose value does not fit it, with that value's length;
  // null when every value fits. A value is never cut to fit: a shortened rule would be
  // another rule.
  const FieldSpec* FirstTooLong(size_t* length) const {
    for (size_t i = 0; i < layout_.field_count; ++i) {
      if (lengths_[i] >= layout_.fields[i].width) {
        *length = lengths_[i];
        return &layout_.fields[i];
      }
    }
    return nullptr;
  }

  // The characters of all the record's values.
  size_t Characters() const {
    size_t characters = 0;
    for (const size_t length : lengths_) characters += length;
    return characters;
  }

  // A copy of the record filled, for its list: its texts in one block. Throws std::bad_alloc
  // when memory for it cannot be had.
  std::unique_ptr<Item> Take() {
    std::unique_ptr<Item> record = NewItem<Item>();
    if (!record) throw std::bad_alloc();
    CopyItem(record.get(), &record_);
    return record;
  }

 private:
  const RecordLayout& layout_;
  Item record_;
  std::vector<size_t> lengths_;  // per field
  std::vector<bool> seen_;       // per field: its attribute met in this record
  size_t next_ = 0;              // the field tried first for the next attribute
};

#endif  // EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_
