// One record filled from a sub-item's attributes, as both readers of the local file fill it
// (the document reader and the plain-form scanner): each attribute to the field of its name,
// and the record kept only when every value fits its field.
#ifndef EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_
#define EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "plugin/policy/policy_lists.h"

// Wide characters appended at the end of a buffer that keeps its room, written in place: no
// unit is filled before it is written.
class WideRoom {
 public:
  size_t size() const { return size_; }
  const WCHAR* data() const { return units_.get(); }
  void clear() { size_ = 0; }
  void resize_down(size_t size) { size_ = size; }
  // Room for `units` more after the end; what is written there counts once Commit says so.
  WCHAR* Reserve(size_t units) {
    if (size_ + units > room_) {
      const size_t room = std::max(size_ + units, 2 * room_);
      std::unique_ptr<WCHAR[]> larger(new WCHAR[room]);
      std::copy_n(units_.get(), size_, larger.get());
      units_ = std::move(larger);
      room_ = room;
    }
    return units_.get() + size_;
  }
  void Commit(size_t units) { size_ += units; }

 private:
  std::unique_ptr<WCHAR[]> units_;
  size_t size_ = 0;
  size_t room_ = 0;
};

template <typename Item>
class SubItemFill {
 public:
  SubItemFill()
      : layout_(Item::Layout()),
        lengths_(layout_.field_count),
        seen_(layout_.field_count),
        offsets_(layout_.field_count),
        sizes_(layout_.field_count) {}

  const RecordLayout& layout() const { return layout_; }

  // Starts the next record, every field empty and none met. The fields are filled in one
  // record kept for the whole list, whose room serves record after record: only a record that
  // is kept gets memory of its own, in Take.
  void Start() {
    InitItem(&record_);
    std::fill(lengths_.begin(), lengths_.end(), 0);
    std::fill(seen_.begin(), seen_.end(), false);
    next_ = 0;
    values_.clear();
    in_values_ = false;
    in_order_ = true;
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
  // Instead of Field, for a reader that decodes each value straight into the record's texts:
  // the value is appended to Values(), which held `start` units before it, and KeepValue
  // keeps it for the field at `index` (or drops it when it does not fit, with its length
  // kept). Every value of a record goes one way or the other.
  WideRoom& Values() { return values_; }
  void KeepValue(size_t index, size_t start) {
    const size_t length = values_.size() - start;
    lengths_[index] = length;
    in_values_ = true;
    if (length == 0 || length >= layout_.fields[index].width) {
      values_.resize_down(start);
      return;
    }
    in_order_ = in_order_ && (start == 0 || index > last_kept_);
    last_kept_ = index;
    offsets_[index] = static_cast<uint32_t>(start);
    *values_.Reserve(1) = 0;
    values_.Commit(1);
  }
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
    if (!in_values_) {
      CopyItem(record.get(), &record_);
      return record;
    }
    // The values as the block holds them: in field order, each with its terminator; a file
    // written here has them so already.
    RecordBlock block(values_.size() == 0 ? nullptr : new WCHAR[values_.size()]);
    if (in_order_) {
      std::copy_n(values_.data(), values_.size(), block.get());
    } else {
      WCHAR* next = block.get();
      for (size_t i = 0; i < layout_.field_count; ++i) {
        if (lengths_[i] == 0) continue;
        next = std::copy_n(values_.data() + offsets_[i], lengths_[i] + 1, next);
      }
    }
    std::vector<uint32_t>& sizes = sizes_;
    for (size_t i = 0; i < layout_.field_count; ++i) sizes[i] = static_cast<uint32_t>(lengths_[i]);
    AdoptRecordBlock(record.get(), layout_, std::move(block), sizes.data());
    return record;
  }

 private:
  const RecordLayout& layout_;
  Item record_;
  std::vector<size_t> lengths_;  // per field
  std::vector<bool> seen_;       // per field: its attribute met in this record
  size_t next_ = 0;              // the field tried first for the next attribute
  // The values decoded straight into the record's texts (KeepValue).
  WideRoom values_;
  std::vector<uint32_t> offsets_;  // per field kept: where its value starts in values_
  std::vector<uint32_t> sizes_;    // room for Take
  bool in_values_ = false;         // this record's values are in values_
  bool in_order_ = true;           // and in field order
  size_t last_kept_ = 0;
};

#endif  // EDR_PLUGIN_LOCALFILE_SUB_ITEM_FILL_H_
