#include "agent/param/param_element.h"

#include "agent/param/buffer_copy.h"
#include "agent/param/fun_param.h"
#include "agent/param/well_formed_utf8.h"
#include "common/text_convert.h"

namespace {

WideString TextOrEmpty(const WCHAR* text) {
  return text == nullptr ? WideString() : WideString(text);
}

}  // namespace

ParamElement::ParamElement(FunParam* owner, WideString name, bool text_node)
    : owner_(owner), name_(std::move(name)), text_node_(text_node) {}

ParamElement::~ParamElement() = default;

ParamElement* ParamElement::FirstChild() {
  return children_.empty() ? nullptr : children_[0].get();
}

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
    CopyWideToField(text, buffer, *length);
    *length = edr_param::ReportedLength(text.size());
  } catch (...) {
    CopyWideToField(WideString(), buffer, *length);
    *length = 0;
  }
}

BOOL ParamElement::GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) {
  if (length == nullptr) return FALSE;
  try {
    const size_t index =
        name == nullptr ? kNoAttribute : FindAttribute(name, std::char_traits<WCHAR>::length(name));
    if (index == kNoAttribute) {
      *length = 0;
      return FALSE;
    }
    if (!text_attributes_.empty()) {
      // Straight from the text into the caller's buffer, as CopyWhole copies a wide value.
      const std::string_view value = text_attributes_[index].value;
      const size_t size = edr_param::WideLengthOfWellFormedUtf8(value);
      if (size == 0) {
        *length = 0;
        return FALSE;
      }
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
  return Append(std::make_unique<ParamElement>(owner_, name));
}

ParamElement* ParamElement::AppendTextNode(const WideString& text) {
  auto node = std::make_unique<ParamElement>(owner_, WideString(), true);
  node->text_ = text;
  return Append(std::move(node));
}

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
  attributes_.clear();
  text_attributes_.clear();
  text_attributes_.reserve(read.size());
  for (const auto& attribute : read)
    text_attributes_.push_back({attribute.first, attribute.second});
  if (!text_attributes_.empty()) BecomeNamedElement();
  Changed();
}

void ParamElement::MakeAttributesWide() {
  if (text_attributes_.empty()) return;
  std::vector<AttributePair> wide;
  wide.reserve(text_attributes_.size());
  for (const TextAttribute& attribute : text_attributes_) {
    wide.emplace_back(edr_param::WideFromWellFormedUtf8(attribute.name),
                      edr_param::WideFromWellFormedUtf8(attribute.value));
  }
  attributes_ = std::move(wide);
  text_attributes_.clear();
  text_attributes_.shrink_to_fit();
}

void ParamElement::SetText(const WideString& text) {
  if (text_node_) {
    text_ = text;
    Changed();
    return;
  }
  ParamElement* node = FirstTextNode();
  if (node != nullptr) {
    node->SetText(text);
    return;
  }
  auto created = std::make_unique<ParamElement>(owner_, WideString(), true);
  created->text_ = text;
  // The text goes first: a reader takes an item's text from its first child.
  created->next_sibling_ = FirstChild();
  children_.insert(children_.begin(), std::move(created));
  Changed();
}

WideString ParamElement::Attribute(const WideString& name) const {
  const size_t index = FindAttribute(name);
  return index == kNoAttribute ? WideString() : AttributeValueAt(index);
}

WideString ParamElement::AttributeValueAt(size_t index) const {
  return text_attributes_.empty()
             ? attributes_[index].second
             : edr_param::WideFromWellFormedUtf8(text_attributes_[index].value);
}

std::vector<ParamElement::AttributePair> ParamElement::Attributes() const {
  if (text_attributes_.empty()) return attributes_;
  std::vector<AttributePair> wide;
  wide.reserve(text_attributes_.size());
  for (const TextAttribute& attribute : text_attributes_) {
    wide.emplace_back(edr_param::WideFromWellFormedUtf8(attribute.name),
                      edr_param::WideFromWellFormedUtf8(attribute.value));
  }
  return wide;
}

WideString ParamElement::Text() const {
  if (text_node_) return text_;
  for (const auto& child : children_) {
    if (child->text_node_) return child->text_;
  }
  return WideString();
}

size_t ParamElement::FindAttribute(const WCHAR* name, size_t size) const {
  if (!text_attributes_.empty()) {
    // The names read from text are ASCII: one byte for each character.
    for (size_t i = 0; i < text_attributes_.size(); ++i) {
      const std::string_view candidate = text_attributes_[i].name;
      if (candidate.size() != size) continue;
      size_t at = 0;
      while (at < size && static_cast<WCHAR>(static_cast<unsigned char>(candidate[at])) == name[at])
        ++at;
      if (at == size) return i;
    }
    return kNoAttribute;
  }
  for (size_t i = 0; i < attributes_.size(); ++i) {
    const WideString& candidate = attributes_[i].first;
    if (candidate.size() == size && candidate.compare(0, size, name, size) == 0) return i;
  }
  return kNoAttribute;
}

ParamElement* ParamElement::Append(std::unique_ptr<ParamElement> child) {
  ParamElement* const added = child.get();
  ParamElement* const last = children_.empty() ? nullptr : children_.back().get();
  children_.push_back(std::move(child));
  if (last != nullptr) last->next_sibling_ = added;
  Changed();
  return added;
}

ParamElement* ParamElement::FirstTextNode() {
  for (auto& child : children_) {
    if (child->text_node_) return child.get();
  }
  return nullptr;
}

// A text node that gets a name or an attribute keeps its text as the text of the element
// it becomes.
void ParamElement::BecomeNamedElement() {
  if (!text_node_) return;
  WideString text = std::move(text_);
  text_.clear();
  text_node_ = false;
  if (!text.empty()) SetText(text);
}

void ParamElement::Changed() {
  if (owner_ != nullptr) owner_->Changed();
}
