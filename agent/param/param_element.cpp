#include "agent/param/param_element.h"

#include <algorithm>
#include <functional>
#include <string>

#include "agent/param/buffer_copy.h"
#include "agent/param/fun_param.h"
#include "agent/param/well_formed_utf8.h"
#include "text/text_convert.h"

namespace {

WideString TextOrEmpty(const WCHAR* text) {
  return text == nullptr ? WideString() : WideString(text);
}

}  // namespace

ParamElement::ParamElement(FunParam* owner, WideString name, bool text_node)
    : owner_(owner), name_(std::move(name)), text_node_(text_node) {}

ParamElement::~ParamElement() = default;

ParamElement* ParamElement::FirstChild() { return first_child_; }

ParamElement* ParamElement::NextSibling() { return next_sibling_; }

void ParamElement::SetName(const WCHAR* name) {
  try {
    WideString new_name = TextOrEmpty(name);
    BecomeNamedElement();
    name_ = std::move(new_name);
    Changed();
  } catch (...) {
    // Out of memory: the element keeps its old name.
  }
}

void ParamElement::GetText(WCHAR* buffer, uint32_t* length) {
  if (length == nullptr) return;
  try {
    const WideString text = Text();
    // `*length` is the buffer's capacity on the way in and the text's length on the way out, so
    // the copy has to come before it is overwritten.
    CopyWideToField(text, buffer, *length);
    *length = edr_param::ReportedLength(text.size());
  } catch (...) {
    CopyWideToField(WideString(), buffer, *length);
    *length = 0;
  }
}

// TRUE means a non-empty value was copied whole. FALSE with a length of 0 means the attribute is
// missing or empty; FALSE with another length means that the value exists but was not copied, as
// with a null or short buffer.
BOOL ParamElement::GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) {
  if (length == nullptr) return FALSE;
  try {
    const size_t index = name == nullptr
                             ? kNoAttribute
                             : FindAttribute(name, std::char_traits<WCHAR>::length(name),
                                             next_lookup_.load(std::memory_order_relaxed));
    if (index == kNoAttribute) {
      *length = 0;
      return FALSE;
    }
    // May be one past the last attribute; FindAttribute then starts again at the first.
    next_lookup_.store(static_cast<uint32_t>(index + 1), std::memory_order_relaxed);
    if (text_attribute_count_ != 0) {
      // Straight from the text into the caller's buffer, as CopyWhole copies a wide value.
      const std::string_view value = ValueOf(text_attributes_[index]);
      if (value.empty()) {
        *length = 0;
        return FALSE;
      }
      // A value never has more UTF-16 code units than UTF-8 bytes: when the bytes fit, it is
      // decoded at once and its length counted as it goes.
      if (buffer != nullptr && value.size() < *length) {
        // The strict comparison above leaves room for the terminator: a value of 5 bytes takes
        // this path from a capacity of 6.
        WCHAR* const end = edr_param::DecodeWellFormedUtf8(value, buffer);
        *end = 0;
        *length = edr_param::ReportedLength(static_cast<size_t>(end - buffer));
        return TRUE;
      }
      // More bytes than the buffer has units can still fit once decoded: three two-byte letters
      // are 6 bytes but 3 units, which go into a buffer of 4.
      const size_t size = edr_param::WideLengthOfWellFormedUtf8(value);
      const bool fits = buffer != nullptr && size < *length;
      if (fits) *edr_param::DecodeWellFormedUtf8(value, buffer) = 0;
      *length = edr_param::ReportedLength(size);
      return fits ? TRUE : FALSE;
    }
    const WideString& value = attributes_[index].second;
    if (value.empty()) {
      *length = 0;
      return FALSE;
    }
    const bool copied = edr_param::CopyWhole(value, buffer, *length);
    *length = edr_param::ReportedLength(value.size());
    return copied ? TRUE : FALSE;
  } catch (...) {
    *length = 0;
    return FALSE;
  }
}

void ParamElement::SetAttribute(const WCHAR* name, const WCHAR* value) {
  if (name == nullptr) return;
  try {
    SetAttributeValue(name, TextOrEmpty(value));
  } catch (...) {
    // Out of memory: the attribute stays as it was.
  }
}

ParamElement* ParamElement::AppendChild(const WideString& name) {
  return Append(owner_->elements_made_.New(owner_, name));
}

// The text is copied before the node is made, so a failed copy leaves no unlinked node in the
// pool; the move afterwards cannot throw.
ParamElement* ParamElement::AppendTextNode(const WideString& text) {
  WideString copy = text;
  ParamElement* const node = owner_->elements_made_.New(owner_, WideString(), true);
  node->text_ = std::move(copy);
  return Append(node);
}

// The bytes are copied into the owner's blocks first, since the node holds only a view and `utf8`
// need not outlast the call.
ParamElement* ParamElement::AppendTextNodeFromText(std::string_view utf8) {
  const std::string_view kept = owner_->bytes_.Keep(utf8);
  ParamElement* const node = owner_->elements_made_.New(owner_, WideString(), true);
  node->text_utf8_ = kept;
  return Append(node);
}

// Converts to wide strings first, because the search below looks only at `attributes_`. A known
// name gets its new value in place, so the order stays; a new one goes last. A text node becomes a
// named element only after the value is stored.
void ParamElement::SetAttributeValue(const WideString& name, const WideString& value) {
  MakeAttributesWide();
  for (AttributePair& attribute : attributes_) {
    if (attribute.first == name) {
      attribute.second = value;
      BecomeNamedElement();
      Changed();
      return;
    }
  }
  attributes_.emplace_back(name, value);
  BecomeNamedElement();
  Changed();
}

void ParamElement::SetTextAttributes(
    const std::vector<std::pair<std::string_view, std::string_view>>& read) {
  // The fallback builds its wide list aside and moves it in when complete, so a conversion that
  // throws leaves the old attributes.
  if (!PlaceTextAttributes(read)) {
    std::vector<AttributePair> wide;
    wide.reserve(read.size());
    for (const auto& attribute : read) {
      wide.emplace_back(edr_param::WideFromWellFormedUtf8(attribute.first),
                        edr_param::WideFromWellFormedUtf8(attribute.second));
    }
    attributes_ = std::move(wide);
    text_attributes_ = nullptr;
    text_attribute_count_ = 0;
  }
  // The hint was an index into the replaced list.
  next_lookup_.store(0, std::memory_order_relaxed);
  // An empty `read` leaves a text node a text node.
  if (text_attribute_count_ != 0 || !attributes_.empty()) BecomeNamedElement();
  Changed();
}

// Works in two passes: the first checks that everything can be placed and adds up the bytes to
// keep, the second fills the list. Refusals and allocations all come before the first change to
// the element or to the kept bytes.
bool ParamElement::PlaceTextAttributes(
    const std::vector<std::pair<std::string_view, std::string_view>>& read) {
  // The top bit of `name_size` is the flag, so places and sizes are held to 31 bits.
  constexpr size_t kMaxPlace = kKeptValue - 1;
  const std::string& text = owner_->original_xml_;
  std::string& kept = owner_->kept_values_;
  if (text.size() > kMaxPlace || read.size() > kMaxPlace) return false;
  // The views may point into unrelated buffers; std::less_equal orders such pointers, which the
  // built-in operator does not promise.
  const std::less_equal<const char*> at_or_before;
  const auto in_text = [&](std::string_view bytes) {
    return at_or_before(text.data(), bytes.data()) &&
           at_or_before(bytes.data() + bytes.size(), text.data() + text.size());
  };
  size_t kept_size = kept.size();
  for (const auto& attribute : read) {
    if (!in_text(attribute.first)) return false;
    if (!in_text(attribute.second)) kept_size += attribute.second.size();
  }
  if (kept_size > kMaxPlace) return false;
  TextAttribute* list = nullptr;
  if (!read.empty()) {
    list = static_cast<TextAttribute*>(
        owner_->bytes_.Allocate(read.size() * sizeof(TextAttribute), alignof(TextAttribute)));
    // Grown by half again at the least, so that many kept values cost no copy each.
    if (kept_size > kept.capacity()) kept.reserve(std::max(kept_size, kept.capacity() * 3 / 2));
  }
  // Nothing below throws: the room is had.
  for (size_t i = 0; i < read.size(); ++i) {
    const std::string_view name = read[i].first;
    const std::string_view value = read[i].second;
    TextAttribute& placed = list[i];
    placed.name_at = static_cast<uint32_t>(name.data() - text.data());
    placed.name_size = static_cast<uint32_t>(name.size());
    placed.value_size = static_cast<uint32_t>(value.size());
    if (in_text(value)) {
      placed.value_at = static_cast<uint32_t>(value.data() - text.data());
    } else {
      // A kept value with a 4-byte name gives 0x80000004; NameOf masks the flag off and gets 4
      // again.
      placed.name_size |= kKeptValue;
      // Taken before the append: with 10 bytes kept, a 3-byte value is placed at 10 and the next
      // at 13. An offset stays right when the string grows and moves, as a pointer would not.
      placed.value_at = static_cast<uint32_t>(kept.size());
      kept.append(value.data(), value.size());
    }
  }
  attributes_.clear();
  text_attributes_ = list;
  text_attribute_count_ = static_cast<uint32_t>(read.size());
  return true;
}

// The view holds only while the owner's text keeps its bytes unchanged.
std::string_view ParamElement::NameOf(const TextAttribute& attribute) const {
  return std::string_view(owner_->original_xml_.data() + attribute.name_at,
                          attribute.name_size & ~kKeptValue);
}

std::string_view ParamElement::ValueOf(const TextAttribute& attribute) const {
  const char* const base = (attribute.name_size & kKeptValue) != 0 ? owner_->kept_values_.data()
                                                                   : owner_->original_xml_.data();
  return std::string_view(base + attribute.value_at, attribute.value_size);
}

void ParamElement::MakeAttributesWide() {
  if (text_attribute_count_ == 0) return;
  // Attributes() reads the text list, so the count is cleared only afterwards; if the conversion
  // throws, that list is still in use.
  attributes_ = Attributes();
  // The list stays in the parameter's storage, unused.
  text_attributes_ = nullptr;
  text_attribute_count_ = 0;
}

// A named element passes the text to its first text-node child, which stores it in the branch
// below; without such a child a new one is made.
void ParamElement::SetText(const WideString& text) {
  if (text_node_) {
    text_ = text;
    // OwnText prefers the UTF-8 form while it is not empty, so the old view would hide the new
    // text.
    text_utf8_ = std::string_view();
    Changed();
    return;
  }
  ParamElement* node = FirstTextNode();
  if (node != nullptr) {
    node->SetText(text);
    return;
  }
  WideString copy = text;
  ParamElement* const created = owner_->elements_made_.New(owner_, WideString(), true);
  created->text_ = std::move(copy);
  // The text goes first: a reader takes an item's text from its first child.
  created->next_sibling_ = first_child_;
  first_child_ = created;
  // In an element without children the new node is also the last, and Append links the next child
  // after it.
  if (last_child_ == nullptr) last_child_ = created;
  ++child_count_;
  Changed();
}

WideString ParamElement::Attribute(const WideString& name) const {
  const size_t index = FindAttribute(name);
  return index == kNoAttribute ? WideString() : AttributeValueAt(index);
}

// `index` has to come from FindAttribute with no change of the attributes in between, as it counts
// in whichever list is in use.
WideString ParamElement::AttributeValueAt(size_t index) const {
  return text_attribute_count_ == 0
             ? attributes_[index].second
             : edr_param::WideFromWellFormedUtf8(ValueOf(text_attributes_[index]));
}

std::vector<ParamElement::AttributePair> ParamElement::Attributes() const {
  if (text_attribute_count_ == 0) return attributes_;
  std::vector<AttributePair> wide;
  wide.reserve(text_attribute_count_);
  for (size_t i = 0; i < text_attribute_count_; ++i) {
    wide.emplace_back(edr_param::WideFromWellFormedUtf8(NameOf(text_attributes_[i])),
                      edr_param::WideFromWellFormedUtf8(ValueOf(text_attributes_[i])));
  }
  return wide;
}

WideString ParamElement::OwnText() const {
  // An empty text read from XML also ends up at `text_`, which is empty then too.
  return text_utf8_.empty() ? text_ : edr_param::WideFromWellFormedUtf8(text_utf8_);
}

// Looks at direct children only and stops at the first text node; later ones and deeper text are
// not joined to it.
WideString ParamElement::Text() const {
  if (text_node_) return OwnText();
  for (const ParamElement* child = first_child_; child != nullptr; child = child->next_sibling_) {
    if (child->text_node_) return child->OwnText();
  }
  return WideString();
}

// With 5 attributes and `from` 3 the order is 3, 4, 0, 1, 2. Names have to be unique, or the
// starting point would decide which one is found. The wide list is searched from its start
// whatever `from` is.
size_t ParamElement::FindAttribute(const WCHAR* name, size_t size, size_t from) const {
  if (text_attribute_count_ != 0) {
    // The names read from text are ASCII: one byte for each character.
    const auto named = [&](size_t i) {
      const std::string_view candidate = NameOf(text_attributes_[i]);
      if (candidate.size() != size) return false;
      size_t at = 0;
      while (at < size && static_cast<WCHAR>(static_cast<unsigned char>(candidate[at])) == name[at])
        ++at;
      return at == size;
    };
    const size_t count = text_attribute_count_;
    if (from > count) from = count;
    for (size_t i = from; i < count; ++i) {
      if (named(i)) return i;
    }
    for (size_t i = 0; i < from; ++i) {
      if (named(i)) return i;
    }
    return kNoAttribute;
  }
  for (size_t i = 0; i < attributes_.size(); ++i) {
    const WideString& candidate = attributes_[i].first;
    if (candidate.size() == size && candidate.compare(0, size, name, size) == 0) return i;
  }
  return kNoAttribute;
}

// `child` must be new and unlinked: its own `next_sibling_` is not reset, and an element has only
// one such link.
ParamElement* ParamElement::Append(ParamElement* child) {
  if (last_child_ == nullptr) {
    first_child_ = child;
  } else {
    last_child_->next_sibling_ = child;
  }
  last_child_ = child;
  ++child_count_;
  Changed();
  return child;
}

ParamElement* ParamElement::FirstTextNode() {
  for (ParamElement* child = first_child_; child != nullptr; child = child->next_sibling_) {
    if (child->text_node_) return child;
  }
  return nullptr;
}

// A text node that gets a name or an attribute keeps its text as the text of the element
// it becomes.
void ParamElement::BecomeNamedElement() {
  if (!text_node_) return;
  // The text is taken out before both forms are cleared. A text node "abc" named "item" becomes an
  // element "item" whose first child is a text node "abc"; an empty text makes no child.
  WideString text = OwnText();
  text_.clear();
  text_utf8_ = std::string_view();
  // Has to precede SetText, which would otherwise store the text in this element again instead of
  // making a child.
  text_node_ = false;
  if (!text.empty()) SetText(text);
}

void ParamElement::Changed() {
  if (owner_ != nullptr) owner_->Changed();
}
