#include "agent/param/param_element.h"

#include "agent/param/buffer_copy.h"
#include "agent/param/fun_param.h"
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
    const AttributePair* attribute =
        name == nullptr ? nullptr : FindAttribute(name, std::char_traits<WCHAR>::length(name));
    if (attribute == nullptr || attribute->second.empty()) {
      *length = 0;
      return FALSE;
    }
    const WideString& value = attribute->second;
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

void ParamElement::AppendParsedAttribute(WideString name, WideString value) {
  attributes_.emplace_back(std::move(name), std::move(value));
  BecomeNamedElement();
  Changed();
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
  const AttributePair* attribute = FindAttribute(name);
  return attribute == nullptr ? WideString() : attribute->second;
}

WideString ParamElement::Text() const {
  if (text_node_) return text_;
  for (const auto& child : children_) {
    if (child->text_node_) return child->text_;
  }
  return WideString();
}

const ParamElement::AttributePair* ParamElement::FindAttribute(const WCHAR* name,
                                                               size_t size) const {
  for (const AttributePair& attribute : attributes_) {
    if (attribute.first.size() == size && attribute.first.compare(0, size, name, size) == 0) {
      return &attribute;
    }
  }
  return nullptr;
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
