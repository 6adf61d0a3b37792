// One element of a function-code parameter, as the agent's framework hands it to a plug-in.
//
// An element is either a named element, with attributes in the order they were set, and
// children, or a text node (no name, only a text), as in a DOM: a text node has to be a child
// of its own, since a plug-in reads the text below an item as the text of the item's first
// child. The text of a named element is the text of its first text-node child, if any.
//
// Elements belong to their parameter (FunParam) and live as long as it does. Not
// synchronised: one thread at a time builds or reads a parameter.
#ifndef EDR_AGENT_PARAM_PARAM_ELEMENT_H_
#define EDR_AGENT_PARAM_PARAM_ELEMENT_H_

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "common/wide_string.h"
#include "interfaces/host_interfaces.h"

class FunParam;

class ParamElement final : public IParamElement {
 public:
  using AttributePair = std::pair<WideString, WideString>;

  // `owner` is told about every change, so that it stops handing out an XML text that no
  // longer describes it; null for an element that belongs to nothing.
  explicit ParamElement(FunParam* owner, WideString name = WideString(), bool text_node = false);
  ~ParamElement();
  ParamElement(const ParamElement&) = delete;
  ParamElement& operator=(const ParamElement&) = delete;

  // IParamElement. Null names and values count as empty texts; nothing throws.
  ParamElement* FirstChild() override;
  ParamElement* NextSibling() override;
  // Naming a text node makes it a named element that keeps the text.
  void SetName(const WCHAR* name) override;
  void GetText(WCHAR* buffer, uint32_t* length) override;
  BOOL GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) override;
  // A null name is ignored. Setting an attribute on a text node makes it a named element.
  void SetAttribute(const WCHAR* name, const WCHAR* value) override;

  // Building (may throw std::bad_alloc; the interface operations above never do).
  ParamElement* AppendChild(const WideString& name);
  ParamElement* AppendTextNode(const WideString& text);
  void SetAttributeValue(const WideString& name, const WideString& value);
  // For the parameter's reader of XML text, which holds no attribute twice: the attributes of
  // a new element as UTF-8 (well-formed, the names ASCII), converted only when asked for. The
  // bytes must stay where they are as long as the element lives (in its parameter's text).
  void SetTextAttributes(const std::vector<std::pair<std::string_view, std::string_view>>& read);
  // For a text node its own text; for a named element the first text-node child's, which
  // is created when there is none.
  void SetText(const WideString& text);

  // Reading, for hosts and tests.
  const ParamElement* FirstChild() const {
    return children_.empty() ? nullptr : children_[0].get();
  }
  const ParamElement* NextSibling() const { return next_sibling_; }
  bool IsTextNode() const { return text_node_; }
  const WideString& Name() const { return name_; }
  bool HasAttribute(const WideString& name) const { return FindAttribute(name) != kNoAttribute; }
  // The attribute's value, empty when there is none.
  WideString Attribute(const WideString& name) const;
  std::vector<AttributePair> Attributes() const;
  WideString Text() const;
  size_t ChildCount() const { return children_.size(); }

 private:
  // An attribute as read from text, its UTF-8 bytes in the parameter's text.
  struct TextAttribute {
    std::string_view name;
    std::string_view value;
  };
  static constexpr size_t kNoAttribute = static_cast<size_t>(-1);

  // The place of the attribute of a name of `size` characters, in whichever of the two lists
  // the element uses, or kNoAttribute: a plug-in asks for every field of every rule by name,
  // and a string made of each name would cost more than the search.
  size_t FindAttribute(const WCHAR* name, size_t size) const;
  size_t FindAttribute(const WideString& name) const {
    return FindAttribute(name.c_str(), name.size());
  }
  WideString AttributeValueAt(size_t index) const;
  // Converts the attributes read from text, before one of them is changed in code.
  void MakeAttributesWide();
  ParamElement* Append(std::unique_ptr<ParamElement> child);
  ParamElement* FirstTextNode();
  void BecomeNamedElement();
  void Changed();

  FunParam* const owner_;
  WideString name_;
  bool text_node_;
  WideString text_;  // a text node's text; unused by a named element
  // An element read from text keeps its attributes as the text has them, the others (and one
  // whose attributes were changed since) as wide strings: one of the two lists is empty. A
  // policy's rules hold hundreds of thousands of attributes that a plug-in reads once each.
  std::vector<TextAttribute> text_attributes_;
  std::vector<AttributePair> attributes_;
  // Children are held in a vector, not a chain of owners, so that destroying a long list of
  // items does not recurse once per item.
  std::vector<std::unique_ptr<ParamElement>> children_;
  ParamElement* next_sibling_ = nullptr;
};

#endif  // EDR_AGENT_PARAM_PARAM_ELEMENT_H_
