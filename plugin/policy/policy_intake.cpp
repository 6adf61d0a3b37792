#include "plugin/policy/policy_intake.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/plugin_log_texts.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/status.h"
#include "plugin/policy/known_attribute_names.h"
#include "plugin/policy/policy_names.h"
#include "plugin/policy/value_too_long.h"
#include "text/ascii_case.h"
#include "text/text_convert.h"
#include "xml/xml_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// First-call buffer sizes: only longer texts need a second call to the host.
constexpr uint32_t kXmlTextBufferBytes = 81920;
constexpr uint32_t kAttributeBufferChars = 10240;
constexpr uint32_t kListAttributeBufferChars = 64;
constexpr uint32_t kParamBufferChars = 260;

const WCHAR kEnabledState[] = WIDE("enabled");

// Where a field's value comes from.
enum class FieldSource { kAttribute, kPolicyId, kItemText };

// The sources of a layout's fields, in field order, found once per record type rather than by
// name for every field of every rule.
class FieldSources {
 public:
  explicit FieldSources(const RecordLayout& layout) : sources_(layout.field_count) {
    for (size_t i = 0; i < layout.field_count; ++i) {
      const char* const name = layout.fields[i].name;
      if (std::strcmp(name, kPolicyIdField) == 0) {
        sources_[i] = FieldSource::kPolicyId;
      } else if (std::strcmp(name, kAlarmContentField) == 0) {
        sources_[i] = FieldSource::kItemText;
      }
    }
  }
  FieldSource operator[](size_t index) const { return sources_[index]; }

 private:
  std::vector<FieldSource> sources_;
};

template <typename Item>
const FieldSources& SourcesOf() {
  static const FieldSources sources(Item::Layout());
  return sources;
}

// One item's values, where the host writes them: each value that is kept follows the one
// before it with its terminator, as a record's block holds them, so that a rule that is kept
// gets its texts in one copy. The room stays from item to item.
class ItemValues {
 public:
  void Start() { used_ = 0; }
  // Room for `units` units after the values kept so far.
  WCHAR* Room(size_t units) {
    if (used_ + units > room_.size()) room_.resize(std::max(used_ + units, 2 * room_.size()));
    return room_.data() + used_;
  }
  // The `size` units at Room() are the next value; an empty one takes no room.
  void Keep(size_t size) {
    if (size == 0) return;
    room_[used_ + size] = 0;
    used_ += size + 1;
  }
  void Append(const WCHAR* text, size_t size) {
    if (size != 0) std::memcpy(Room(size + 1), text, size * sizeof(WCHAR));
    Keep(size);
  }
  // The units of the values kept, terminators included.
  size_t used() const { return used_; }
  // The values kept, copied to the used() units at `target`.
  void CopyTo(WCHAR* target) const {
    if (used_ != 0) std::memcpy(target, room_.data(), used_ * sizeof(WCHAR));
  }

 private:
  std::vector<WCHAR> room_;
  size_t used_ = 0;
};

// True when the four units in `word` hold a zero.
bool WordHoldsZero(uint64_t word) {
  return ((word - 0x0001000100010001u) & ~word & 0x8000800080008000u) != 0;
}

// True when one of the `size` units at `text` is zero: eight at a step where the processor
// has SSE2, else four; the last step reads the last units again rather than stepping one at a
// time (most values are short). Nothing outside the `size` units is read.
bool HoldsZero(const WCHAR* text, size_t size) {
  static_assert(sizeof(WCHAR) == 2, "four units to a word");
#if defined(__SSE2__)
  if (size >= 8) {
    const __m128i zero = _mm_setzero_si128();
    const auto eight_hold_zero = [&](size_t at) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi16(units, zero)) != 0;
    };
    for (size_t i = 0; i + 8 < size; i += 8) {
      if (eight_hold_zero(i)) return true;
    }
    return eight_hold_zero(size - 8);
  }
#endif
  if (size >= 4) {
    uint64_t word;
    for (size_t i = 0; i + 4 < size; i += 4) {
      std::memcpy(&word, text + i, sizeof word);
      if (WordHoldsZero(word)) return true;
    }
    std::memcpy(&word, text + size - 4, sizeof word);
    return WordHoldsZero(word);
  }
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == 0) return true;
  }
  return false;
}

// The length of a value that the host copied to `text` and reported as `reported` characters,
// in a buffer whose last unit is zero: the reported length when the host's terminator stands
// there and no zero before it, else the text up to its first zero, as ever.
size_t ReportedLength(const WCHAR* text, uint32_t reported, size_t room) {
  if (reported < room && text[reported] == 0 && !HoldsZero(text, reported)) return reported;
  return std::char_traits<WCHAR>::length(text);
}

// The value of an attribute that the first call, with a buffer of kAttributeBufferChars, said
// needs `length` characters: asked for again with room for all of them.
WideString LongElementAttribute(IParamElement* element, const WCHAR* name, uint32_t length) {
  std::vector<WCHAR> larger(static_cast<size_t>(length) + 1, 0);
  uint32_t larger_length = length + 1;
  element->GetAttribute(name, larger.data(), &larger_length);
  larger.back() = 0;
  return WideString(larger.data());
}

// An item's attribute as the next value of `values`, unless it is `width` characters or more
// long. Gives the value's whole length. Every field of every rule comes through here: the host
// writes the value straight after the ones before it, and the length it reports is used.
size_t AddAttribute(IParamElement* item, const WCHAR* name, size_t width, ItemValues& values) {
  WCHAR* const room = values.Room(kAttributeBufferChars);
  room[0] = 0;
  uint32_t length = kAttributeBufferChars;
  if (item->GetAttribute(name, room, &length)) {
    room[kAttributeBufferChars - 1] = 0;
    const size_t size = ReportedLength(room, length, kAttributeBufferChars);
    if (size < width) values.Keep(size);
    return size;
  }
  if (length == 0) return 0;
  const WideString value = LongElementAttribute(item, name, length);
  if (value.size() < width) values.Append(value.c_str(), value.size());
  return value.size();
}

// One field from an item as the next value of `values`: the plcId, the item's text, or the
// item's attribute of the field's name. Gives the value's whole length; a value that does not
// fit is left out.
size_t AddField(IParamElement* item, const WideString& plcId, const FieldSpec& field,
                FieldSource source, ItemValues& values) {
  if (source == FieldSource::kPolicyId) {
    // A usable plcId fits and holds no control character.
    values.Append(plcId.c_str(), plcId.size());
    return plcId.size();
  }
  if (source != FieldSource::kItemText) {
    return AddAttribute(item, field.wide_name, field.width, values);
  }
  IParamElement* text_node = item->FirstChild();
  if (text_node == nullptr) return 0;
  constexpr size_t kWidth = decltype(ProcessBlackItem::AlarmContent)::kWidth;
  static_assert(decltype(IpBlackItem::AlarmContent)::kWidth == kWidth, "one width");
  static_assert(decltype(RegKeyBlackItem::AlarmContent)::kWidth == kWidth, "one width");
  const size_t width = field.width < kWidth ? field.width : kWidth;
  // Cleared first, as ever: the text is read up to its first zero, whatever the host wrote.
  WCHAR* const room = values.Room(width);
  std::fill_n(room, width, WCHAR{0});
  uint32_t length = static_cast<uint32_t>(width);
  text_node->GetText(room, &length);
  room[width - 1] = 0;
  // The text is kept up to its terminator, cut to the field; the length the host reported
  // tells whether it fits.
  values.Keep(std::char_traits<WCHAR>::length(room));
  return length;
}

// Fills the values of one record from one item; false (and a log line) when a value does not
// fit. sizes[i] is field i's length.
bool FillValuesFromItem(IParamElement* item, const WideString& plcId, int list_index,
                        const RecordLayout& layout, const FieldSources& sources, ItemValues& values,
                        uint32_t* sizes) {
  values.Start();
  for (size_t i = 0; i < layout.field_count; ++i) {
    const FieldSpec& field = layout.fields[i];
    const size_t length = AddField(item, plcId, field, sources[i], values);
    if (length >= field.width) {
      LogValueTooLong(kFromDeliveredPolicy.wide, list_index, field, length);
      return false;
    }
    sizes[i] = static_cast<uint32_t>(length);
  }
  return true;
}

// Windows takes these names for devices, whatever follows their first dot and in any case.
bool IsDeviceName(const WideString& plcId) {
  WideString stem = plcId.substr(0, plcId.find(WIDE('.')));
  while (!stem.empty() && stem.back() == WIDE(' ')) stem.pop_back();
  for (WCHAR& c : stem) c = FoldAsciiCase(c);
  static const WCHAR* const kDevices[] = {WIDE("con"), WIDE("prn"), WIDE("aux"), WIDE("nul")};
  for (const WCHAR* device : kDevices) {
    if (stem == device) return true;
  }
  const bool numbered =
      stem.compare(0, 3, WIDE("com")) == 0 || stem.compare(0, 3, WIDE("lpt")) == 0;
  return numbered && stem.size() == 4 && stem[3] >= WIDE('1') && stem[3] <= WIDE('9');
}

// The plcId as a log line may show it: a control character would start a line of its own
// that looks like the plug-in's, so each stands as \xNN.
WideString PrintablePolicyId(const WideString& plcId) {
  static const WCHAR kHexDigits[] = WIDE("0123456789ABCDEF");
  WideString shown;
  for (const WCHAR c : plcId) {
    if (c >= 0x20) {
      shown.push_back(c);
      continue;
    }
    shown += WIDE("\\x");
    shown.push_back(kHexDigits[c >> 4]);
    shown.push_back(kHexDigits[c & 0xF]);
  }
  return shown;
}

}  // namespace

bool IsUsablePolicyId(const WideString& plcId) {
  if (plcId.size() > kMaxPolicyIdLength) return false;
  if (plcId.empty()) return true;
  if (plcId.find_first_of(WIDE("\\/:<>\"|?*")) != WideString::npos) return false;
  for (const WCHAR c : plcId) {
    if (c < 0x20) return false;
  }
  if (plcId.find_first_not_of(WIDE('.')) == WideString::npos) return false;
  if (plcId.back() == WIDE('.') || plcId.back() == WIDE(' ')) return false;
  return !IsDeviceName(plcId);
}

WideString GetElementAttribute(IParamElement* element, const WCHAR* name) {
  // A list's attributes are short: a longer value is asked for again with room for all of it.
  // Cleared, so that a host that reports more than it wrote has its length checked against
  // units that are defined.
  WCHAR buffer[kListAttributeBufferChars] = {};
  uint32_t length = kListAttributeBufferChars;
  if (element->GetAttribute(name, buffer, &length)) {
    buffer[kListAttributeBufferChars - 1] = 0;
    return WideString(buffer, ReportedLength(buffer, length, kListAttributeBufferChars));
  }
  return length == 0 ? WideString() : LongElementAttribute(element, name, length);
}

namespace {

// The host's XML text of the parameter, in a buffer of its own. Not filled first: the host
// writes the text and its terminator, and the text is read only up to its first zero byte
// within what the host can have written, so a policy of megabytes is not written twice over.
// Throws std::bad_alloc when the buffer cannot be had.
class HostXmlText {
 public:
  explicit HostXmlText(IFunParam* param) {
    const uint32_t needed = Ask(param, kXmlTextBufferBytes);
    // The host said how much the whole text needs: ask again, so that a policy of any size
    // gives its plcId.
    if (needed > kXmlTextBufferBytes) Ask(param, needed);
  }
  const char* data() const { return bytes_.get(); }
  // The bytes that the text may take up: what the host reported, at most the buffer.
  size_t size() const { return size_; }

 private:
  // Gives the length that the host reported.
  uint32_t Ask(IFunParam* param, uint32_t capacity) {
    if (capacity == std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    bytes_.reset(new char[static_cast<size_t>(capacity) + 1]);
    // The empty text should the host write nothing; the last byte ends any text.
    bytes_[0] = 0;
    bytes_[capacity] = 0;
    uint32_t length = capacity;
    param->GetXmlText(bytes_.get(), &length, 1);
    size_ = length < capacity ? length : capacity;
    return length;
  }

  std::unique_ptr<char[]> bytes_;
  size_t size_ = 0;
};

}  // namespace

Status ReadPolicyId(IFunParam* param, WideString* plcId) {
  if (param == nullptr) return Status::Unavailable(WIDE("no parameter"));
  try {
    const HostXmlText text(param);
    TiXmlDocument document;
    // Only the root's plcId is wanted: the rules come through the parameter's elements, which
    // the host has built from the rest of the text. The text is read where the host put it;
    // only the root's start tag is copied for the parse.
    const XmlTextParse parsed =
        ParseXmlRootStartTag(text.data(), text.size(), TIXML_ENCODING_UNKNOWN, &document);
    if (parsed == XmlTextParse::kTooDeep) {
      PluginLogFormat(kLogFailure, kPolicyTooDeepFormat.wide,
                      static_cast<unsigned>(kMaxXmlNesting));
      return Status::Refused(WIDE("nests too deep"));
    }
    if (parsed == XmlTextParse::kTooManyAttributes) {
      PluginLogFormat(kLogFailure, kPolicyTooManyAttributesFormat.wide,
                      static_cast<unsigned>(kMaxXmlAttributes));
      return Status::Refused(WIDE("too many attributes"));
    }
    const TiXmlElement* root = document.FirstChildElement();
    if (root == nullptr) {
      PluginLog(WIDE("pRoot is nullptr!"), 0);
      return Status::Unavailable(WIDE("no root element"));
    }
    WideString value;
    Utf8ToWide(root->Attribute("plcId"), &value);
    *plcId = value;
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
}

// Refills one received list from the items starting at `first_item`: 0 when there is no
// first item, else 1. An item with a value too long for its field is skipped. Throws
// std::bad_alloc when a record cannot be had: a policy without some of its rules is another
// policy, and none of it may be applied.
template <typename Item>
int ReadParamItems(const WideString& plcId, IParamElement* first_item, int list_index,
                   ItemList<Item>& target_list) {
  EmptyList(target_list);
  if (first_item == nullptr) return 0;
  const RecordLayout& layout = Item::Layout();
  const FieldSources& sources = SourcesOf<Item>();
  // Every item's values are written into this one room; a rule that is kept gets them in one
  // copy, after its record.
  ItemValues values;
  std::vector<uint32_t> sizes(layout.field_count);
  for (IParamElement* item = first_item; item != nullptr; item = item->NextSibling()) {
    if (!FillValuesFromItem(item, plcId, list_index, layout, sources, values, sizes.data())) {
      continue;
    }
    // The record and its texts in one allocation.
    std::unique_ptr<Item> record = NewItemWithTexts<Item>(values.used());
    if (!record) throw std::bad_alloc();
    values.CopyTo(TextsOf(record.get()));
    PointRecordAt(record.get(), layout, TextsOf(record.get()), sizes.data());
    target_list.push_back(std::move(record));
  }
  return 1;
}

// Reads the enabled lists of the elements from `element` on into the received lists. Out of
// memory when a record or a value could not be had; the lists then hold part of the policy.
Status ReadParamLists(IParamElement* element, const WideString& plcId, PolicyLists* received) {
  try {
    for (; element != nullptr; element = element->NextSibling()) {
      IParamElement* first_item = element->FirstChild();
      if (first_item == nullptr) {
        PluginLog(WIDE("FirstChild failed!"), kLogFailure);
        continue;
      }
      const WideString white = GetElementAttribute(element, kWhiteListTypeAttribute);
      const WideString black = GetElementAttribute(element, kBlackListTypeAttribute);
      if (GetElementAttribute(element, kStateAttribute) != kEnabledState) continue;
      ForEachList(*received, [&](int index, auto& list) {
        const WideString& kind = IsBlackList(index) ? black : white;
        if (kind == ListKindText(index)) ReadParamItems(plcId, first_item, index, list);
      });
    }
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
  return Status::Ok();
}

Status ReadPolicyHead(IFunParam* param, const PolicyIntakeTarget& target, IParamElement** lists) {
  *lists = nullptr;
  WideString plcId = *target.plcId;
  // A root's start tag of more attributes than any element may have may hide another plcId
  // than the one kept from before, and the elements come from the same delivery: none of it
  // is applied. Without a plcId read, the one from before stays.
  Status read = ReadPolicyId(param, &plcId);
  if (read.code() == StatusCode::kRefused) return read;
  if (!IsUsablePolicyId(plcId)) {
    if (plcId.size() > kMaxPolicyIdLength) {
      PluginLogFormat(kLogFailure, kPlcIdTooLongFormat.wide, static_cast<unsigned>(plcId.size()),
                      static_cast<unsigned>(kMaxPolicyIdLength));
    } else {
      PluginLogFormat(kLogFailure, kPlcIdNoFileNameFormat.wide, PrintablePolicyId(plcId).c_str());
    }
    return Status::Refused(WIDE("unusable plcId"));
  }
  *target.plcId = plcId;

  IParamElement* element = param->GetFirstParamElement(1);
  if (element == nullptr) {
    PluginLog(WIDE("GetFirstParamElement failed!"), kLogFailure);
    return Status::Unavailable(WIDE("GetFirstParamElement failed"));
  }
  std::vector<WCHAR> unused(kParamBufferChars, 0);
  uint32_t unused_length = kParamBufferChars;
  if (!param->GetParam(WIDE("plcId"), unused.data(), &unused_length, 1)) {
    PluginLog(kNoPlcIdText.wide, kLogFailure);
    return Status::Unavailable(WIDE("GetParam failed"));
  }
  uint16_t fun_index = 0;
  if (!param->GetFunIndex(&fun_index)) {
    PluginLog(WIDE("GetFunIndex failed!"), kLogFailure);
    return Status::Unavailable(WIDE("GetFunIndex failed"));
  }
  *target.funIndex = fun_index;

  *lists = element;
  return Status::Ok();
}

Status ReadPolicyLists(IParamElement* lists, const PolicyIntakeTarget& target) {
  ForEachList(*target.received, [](int, auto& list) { EmptyList(list); });
  Status read = ReadParamLists(lists, *target.plcId, target.received);
  if (!read.ok()) {
    ForEachList(*target.received, [](int, auto& list) { EmptyList(list); });
    PluginLog(WIDE("Not enough memory to read the policy; it is not applied!"), kLogFailure);
  }
  return read;
}

Status ReadPolicyParam(IFunParam* param, const PolicyIntakeTarget& target) {
  IParamElement* lists = nullptr;
  Status head = ReadPolicyHead(param, target, &lists);
  return head.ok() ? ReadPolicyLists(lists, target) : head;
}
