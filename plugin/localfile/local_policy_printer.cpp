#include "plugin/localfile/local_policy_printer.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/localfile/local_policy_names.h"
#include "text/text_convert.h"
#include "xml/xml_escape.h"

namespace {

constexpr char kIndent[] = "    ";

// ` name=` of an attribute, in room for a copy of kNameRoom bytes at least: the names of the
// fields fit, and each is then copied with a size known when compiled, not by a call.
constexpr size_t kNameRoom = 32;
struct AttributeName {
  explicit AttributeName(std::string name) : text(std::move(name)), size(text.size()) {
    if (text.size() < kNameRoom) text.resize(kNameRoom, ' ');
  }
  std::string text;  // the name, then blanks up to kNameRoom
  size_t size;       // of the name
};

// The text goes into one buffer, values converted and escaped straight into it, and the buffer
// goes to the sink whenever a chunk is full; the room beyond a chunk takes the record that
// fills it. So a value costs no allocation of its own, and the sink is called once a chunk.
class Printer {
 public:
  Printer(const TextPieceSink& sink, size_t chunk_bytes)
      : sink_(sink),
        chunk_bytes_(chunk_bytes),
        room_(chunk_bytes + chunk_bytes / 16),
        buffer_(new char[room_]) {}

  // Makes room for `bytes` more: what is there goes to the sink first when they would not fit,
  // and the buffer grows only for a value longer than it. False when the sink refused.
  bool Room(size_t bytes) {
    if (used_ + bytes <= room_) return true;
    if (!Flush()) return false;
    if (bytes > room_) {  // nothing is held once flushed
      buffer_.reset(new char[bytes]);
      room_ = bytes;
    }
    return true;
  }
  // Appends text that Room has made room for.
  void Put(std::string_view text) {
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  bool RoomAndPut(std::string_view text) {
    if (!Room(text.size())) return false;
    Put(text);
    return true;
  }
  // `name` (` name=`), then the value in quotes: double ones, or single ones when the value
  // holds a double one, as TinyXML's attribute prints itself.
  bool PutAttribute(const AttributeName& name, const WCHAR* value, size_t size) {
    if (!Room(AttributeRoom(name, size))) return false;
    used_ = static_cast<size_t>(WriteAttribute(name, value, size, buffer_.get() + used_) -
                                buffer_.get());
    return true;
  }
  // The most bytes PutAttribute may write.
  static size_t AttributeRoom(const AttributeName& name, size_t size) {
    return name.text.size() + 2 + kXmlEscapedBytesPerUnit * size;
  }
  // The attribute from `out` on, in AttributeRoom's bytes; gives the end of what it wrote.
  // Written inline where it is used: a call an attribute costs more than most values.
  [[gnu::always_inline]] static char* WriteAttribute(const AttributeName& name, const WCHAR* value,
                                                     size_t size, char* out) {
    if (name.size <= kNameRoom) {
      std::memcpy(out, name.text.data(), kNameRoom);
    } else {
      std::memcpy(out, name.text.data(), name.size);
    }
    char* const opening = out + name.size;
    bool holds_double_quote = false;
    char* end = WriteXmlEscapedUtf16Inline(value, size, opening + 1, &holds_double_quote);
    const char quote = holds_double_quote ? '\'' : '"';
    *opening = quote;
    *end++ = quote;
    return end;
  }
  // Hands the text so far to the sink once a chunk is full.
  bool FlushFullChunk() { return used_ < chunk_bytes_ || Flush(); }
  // Hands the rest of the text to the sink.
  bool Flush() {
    if (used_ == 0) return true;
    if (!sink_(buffer_.get(), used_)) return false;
    used_ = 0;
    return true;
  }

  template <typename Item>
  bool PrintItem(int list_index, const ItemList<Item>& list) {
    const WideString kind = ListKindText(list_index);
    // The kind attribute's name is ASCII.
    if (!RoomAndPut(item_open_) ||
        !PutAttribute(AttributeName(' ' + WideToUtf8(ListKindAttribute(list_index)) + '='),
                      kind.c_str(), kind.size())) {
      return false;
    }
    if (list.empty()) return RoomAndPut(" />\n") && FlushFullChunk();
    if (!RoomAndPut(">\n")) return false;
    const RecordLayout& layout = Item::Layout();
    names_.clear();
    record_room_ = sub_item_open_.size() + kSubItemEnd.size();
    for (size_t i = 0; i < layout.field_count; ++i) {
      names_.emplace_back(std::string(" ") + layout.fields[i].name + '=');
      record_room_ += AttributeRoom(names_.back(), 0);
    }
    for (const auto& record : list) {
      if (!PrintRecord(record.get(), layout)) return false;
    }
    return RoomAndPut(item_close_) && FlushFullChunk();
  }

  // One sub-item: the same for every list, so that its loop is compiled once. When the most
  // that the whole sub-item may take is there, it is written without a check of the room for
  // each attribute (each would have found room) and through a pointer of its own.
  bool PrintRecord(const void* record, const RecordLayout& layout) {
    size_t most = record_room_;
    for (size_t i = 0; i < layout.field_count; ++i) {
      most += kXmlEscapedBytesPerUnit * FieldOf(record, layout.fields[i]).size();
    }
    if (used_ + most <= room_) {
      char* const start = buffer_.get();
      char* out = start + used_;
      std::memcpy(out, sub_item_open_.data(), sub_item_open_.size());
      out += sub_item_open_.size();
      for (size_t i = 0; i < layout.field_count; ++i) {
        const FieldText& value = FieldOf(record, layout.fields[i]);
        out = WriteAttribute(names_[i], value.c_str(), value.size(), out);
      }
      std::memcpy(out, kSubItemEnd.data(), kSubItemEnd.size());
      used_ = static_cast<size_t>(out + kSubItemEnd.size() - start);
      return FlushFullChunk();
    }
    if (!RoomAndPut(sub_item_open_)) return false;
    for (size_t i = 0; i < layout.field_count; ++i) {
      const FieldText& value = FieldOf(record, layout.fields[i]);
      if (!PutAttribute(names_[i], value.c_str(), value.size())) return false;
    }
    return RoomAndPut(kSubItemEnd) && FlushFullChunk();
  }

 private:
  static constexpr std::string_view kSubItemEnd = " />\n";
  const TextPieceSink& sink_;
  const size_t chunk_bytes_;
  // Written before it is read: not cleared, as a chunk of a file's size would cost clearing.
  size_t room_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  const std::string item_open_ = std::string(kIndent) + '<' + kLocalPolicyItemElement;
  const std::string sub_item_open_ =
      std::string(kIndent) + kIndent + '<' + kLocalPolicySubItemElement;
  const std::string item_close_ = std::string(kIndent) + "</" + kLocalPolicyItemElement + ">\n";
  std::vector<AttributeName> names_;  // of each field of the list being printed
  size_t record_room_ = 0;  // the most a sub-item of that list takes beside its values' own
};

}  // namespace

bool PrintPolicyText(const PolicyLists& lists, const TextPieceSink& sink, size_t chunk_bytes) {
  Printer printer(sink, chunk_bytes);
  if (!printer.RoomAndPut(LocalPolicyXmlDeclaration() + "\n<" + kLocalPolicyRootElement + ">\n")) {
    return false;
  }
  bool printed = true;
  ForEachList(lists, [&](int index, const auto& list) {
    if (printed) printed = printer.PrintItem(index, list);
  });
  return printed && printer.RoomAndPut(std::string("</") + kLocalPolicyRootElement + ">\n") &&
         printer.Flush();
}
