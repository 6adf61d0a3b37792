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

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "interfaces/host_interfaces.h"
#include "text/wide_string.h"

class FunParam;

class ParamElement final : public IParamElement {
 public:
  using AttributePair = std::pair<WideString, WideString>;

  // `owner` is told about every change, so that it stops handing out an XML text that no
  // longer describes it, and holds the element's children and what they point to.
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
  // For the parameter's reader of XML text: a text node of well-formed UTF-8, which the
  // parameter keeps a copy of and converts only when asked for.
  ParamElement* AppendTextNodeFromText(std::string_view utf8);
  void SetAttributeValue(const WideString& name, const WideString& value);
  // For the parameter's reader of XML text, which holds no attribute twice: the attributes of
  // a new element as UTF-8 (well-formed, the names ASCII), converted only when asked for. What
  // lies in the parameter's text is pointed to there, a value elsewhere is copied beside it.
  void SetTextAttributes(const std::vector<std::pair<std::string_view, std::string_view>>& read);
  // For a text node its own text; for a named element the first text-node child's, which
  // is created when there is none.
  void SetText(const WideString& text);

  // Reading, for hosts and tests.
  const ParamElement* FirstChild() const { return first_child_; }
  const ParamElement* NextSibling() const { return next_sibling_; }
  bool IsTextNode() const { return text_node_; }
  const WideString& Name() const { return name_; }
  bool HasAttribute(const WideString& name) const { return FindAttribute(name) != kNoAttribute; }
  // The attribute's value, empty when there is none.
  WideString Attribute(const WideString& name) const;
  std::vector<AttributePair> Attributes() const;
  WideString Text() const;
  size_t ChildCount() const { return child_count_; }

 private:
  // An attribute as read from text, its UTF-8 bytes where they lie in the parameter's text,
  // or its value among the values kept beside it: places rather than pointers, since a
  // policy's rules hold hundreds of thousands of them.
  struct TextAttribute {
    uint32_t name_at;
    uint32_t name_size;  // with kKeptValue when the value is a kept one
    uint32_t value_at;
    uint32_t value_size;
  };
  static constexpr uint32_t kKeptValue = 0x80000000u;
  static constexpr size_t kNoAttribute = static_cast<size_t>(-1);

  std::string_view NameOf(const TextAttribute& attribute) const;
  std::string_view ValueOf(const TextAttribute& attribute) const;
  // Puts the attributes read from text in a list of places; false, with nothing changed, when
  // such a list cannot hold them (a text of gigabytes, or a name outside the text).
  bool PlaceTextAttributes(const std::vector<std::pair<std::string_view, std::string_view>>& read);
  // The place of the attribute of a name of `size` characters, in whichever of the two lists
  // the element uses, or kNoAttribute: a plug-in asks for every field of every rule by name,
  // and a string made of each name would cost more than the search. The search starts at
  // `from` and goes round.
  size_t FindAttribute(const WCHAR* name, size_t size, size_t from = 0) const;
  size_t FindAttribute(const WideString& name) const {
    return FindAttribute(name.c_str(), name.size());
  }
  WideString AttributeValueAt(size_t index) const;
  // Converts the attributes read from text, before one of them is changed in code.
  void MakeAttributesWide();
  ParamElement* Append(ParamElement* child);
  ParamElement* FirstTextNode();
  // A text node's own text, in whichever form it is held.
  WideString OwnText() const;
  void BecomeNamedElement();
  void Changed();

  FunParam* const owner_;
  WideString name_;
  bool text_node_;
  // A text node's text: as read from text (in the parameter's storage), or, once set in code,
  // as a wide string. Unused by a named element.
  std::string_view text_utf8_;
  WideString text_;
  // An element read from text keeps its attributes as the text has them, in a list in the
  // parameter's storage, the others (and one whose attributes were changed since) as wide
  // strings: one of the two lists is empty. A policy's rules hold hundreds of thousands of
  // attributes that a plug-in reads once each.
  const TextAttribute* text_attributes_ = nullptr;
  uint32_t text_attribute_count_ = 0;
  std::vector<AttributePair> attributes_;
  // A plug-in asks for an item's fields in the order that the policy writes them: the search
  // for the next one starts after the last one found. Only a hint, which changes no result:
  // atomic, so that readers on two threads at once are as safe as before.
  std::atomic<uint32_t> next_lookup_{0};
  // The children are the parameter's (its storage destroys them all at once, without
  // recursing once per level or per item); an element only links them.
  ParamElement* first_child_ = nullptr;
  ParamElement* last_child_ = nullptr;
  ParamElement* next_sibling_ = nullptr;
  size_t child_count_ = 0;
};

#endif  // EDR_AGENT_PARAM_PARAM_ELEMENT_H_
