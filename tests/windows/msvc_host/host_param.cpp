/*
 * Answers a plug-in's queries from pointers that the constructors stored. Nothing is copied, so
 * the texts, attribute arrays and elements must outlive the objects that refer to them. The
 * getters that fill a buffer use one length argument both ways: the buffer's capacity goes in and
 * the value's size comes out. They differ in what they do with a value that does not fit, and in
 * whether the size counts the terminator.
 */
#include "tests/windows/msvc_host/host_param.h"

#include "tests/windows/msvc_host/wide_text.h"

namespace {

// The contract of GetAttribute: TRUE with the value and its terminator in the
// buffer when they fit, else FALSE with the value's length (0 for an empty value).
BOOL CopyValue(const WCHAR* value, WCHAR* buffer, uint32_t* length) {
  const uint32_t value_length = WideLength(value);
  // The capacity must exceed the length to leave room for the terminator: a value of 3 characters
  // needs 4, and with 3 the caller gets FALSE and the length 3.
  if (value_length == 0 || buffer == nullptr || *length <= value_length) {
    *length = value_length;
    return 0;
  }
  WideCopy(buffer, *length, value);
  *length = value_length;
  return 1;
}

}  // namespace

HostElement::HostElement(const WCHAR* name, const HostAttribute* attributes,
                         uint32_t attribute_count)
    : name_(name), attributes_(attributes), attribute_count_(attribute_count), text_(nullptr) {}

HostElement::HostElement(const WCHAR* text)
    : name_(nullptr), attributes_(nullptr), attribute_count_(0), text_(text) {}

// The sibling link lives in the child itself, so an element can belong to one parent's list at a
// time.
void HostElement::Append(HostElement* child) {
  if (last_child_ == nullptr) {
    first_child_ = child;
  } else {
    last_child_->next_sibling_ = child;
  }
  last_child_ = child;
}

void HostElement::GetText(WCHAR* buffer, uint32_t* length) {
  if (length == nullptr) return;
  const WCHAR* text = text_;
  // A named element's text is that of its first text node.
  if (text == nullptr && first_child_ != nullptr && first_child_->name_ == nullptr) {
    text = first_child_->text_;
  }
  // The length reported below is that of the whole text, even when the buffer was too small for
  // it.
  if (buffer != nullptr && *length > 0) WideCopy(buffer, *length, text);
  *length = WideLength(text);
}

BOOL HostElement::GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) {
  if (length == nullptr) return 0;
  for (uint32_t i = 0; i < attribute_count_; ++i) {
    if (WideEqual(attributes_[i].name, name)) {
      return CopyValue(attributes_[i].value, buffer, length);
    }
  }
  *length = 0;
  return 0;
}

HostParam::HostParam(uint32_t fun_code) : fun_code_(fun_code) {}

HostParam::HostParam(uint32_t fun_code, uint16_t fun_index, const char* utf8_xml,
                     const WCHAR* plcId, HostElement* first_element)
    : fun_code_(fun_code),
      fun_index_(fun_index),
      xml_(utf8_xml),
      plcId_(plcId),
      first_element_(first_element) {}

void HostParam::GetXmlText(char* buffer, uint32_t* length, int32_t) {
  if (length == nullptr) return;
  // Counts the terminator too: "abc" gives 4. A smaller buffer is left untouched, and the caller
  // learns the size to bring.
  uint32_t needed = 1;
  while (xml_[needed - 1] != 0) ++needed;
  if (buffer != nullptr && *length >= needed) {
    for (uint32_t i = 0; i < needed; ++i) buffer[i] = xml_[i];
  }
  *length = needed;
}

BOOL HostParam::GetFunCode(uint32_t* code) {
  if (code == nullptr) return 0;
  *code = fun_code_;
  return 1;
}

BOOL HostParam::GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t) {
  // Unlike an attribute, a named parameter is cut to fit.
  if (length == nullptr || plcId_ == nullptr || !WideEqual(name, L"plcId")) return 0;
  if (buffer != nullptr) WideCopy(buffer, *length, plcId_);
  *length = WideLength(plcId_);
  return 1;
}

BOOL HostParam::GetFunIndex(uint16_t* index) {
  if (index == nullptr) return 0;
  *index = fun_index_;
  return 1;
}
