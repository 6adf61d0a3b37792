// A function-code parameter implemented on the host's side, as the framework hands one to a
// plug-in: a code, an index, a policy's UTF-8 XML text and its element tree. Built in the
// Microsoft ABI, it is called by the plug-in through its table; the plug-in only reads it.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_HOST_PARAM_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_HOST_PARAM_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

struct HostAttribute {
  const WCHAR* name;
  const WCHAR* value;
};

// A named element with attributes and children, or, with a text and no name, a text node.
class HostElement final : public IParamElement {
 public:
  HostElement(const WCHAR* name, const HostAttribute* attributes, uint32_t attribute_count);
  explicit HostElement(const WCHAR* text);

  // Builds the tree: `child` goes after the element's other children.
  void Append(HostElement* child);

  IParamElement* FirstChild() override { return first_child_; }
  IParamElement* NextSibling() override { return next_sibling_; }
  void SetName(const WCHAR*) override {}
  void GetText(WCHAR* buffer, uint32_t* length) override;
  BOOL GetAttribute(const WCHAR* name, WCHAR* buffer, uint32_t* length) override;
  void SetAttribute(const WCHAR*, const WCHAR*) override {}

 private:
  const WCHAR* name_;
  const HostAttribute* attributes_;
  uint32_t attribute_count_;
  const WCHAR* text_;
  HostElement* first_child_ = nullptr;
  HostElement* last_child_ = nullptr;
  HostElement* next_sibling_ = nullptr;
};

// Owned by the host: Release does not destroy it.
class HostParam final : public IFunParam {
 public:
  // A parameter with a function code only (open, close).
  explicit HostParam(uint32_t fun_code);
  // A policy: its XML text, whose root carries `plcId`, and its top-level elements.
  HostParam(uint32_t fun_code, uint16_t fun_index, const char* utf8_xml, const WCHAR* plcId,
            HostElement* first_element);

  void Release() override {}
  void GetXmlText(char* buffer, uint32_t* length, int32_t flag) override;
  IParamElement* GetFirstParamElement(int32_t) override { return first_element_; }
  BOOL GetFunCode(uint32_t* code) override;
  void SetFunCode(uint32_t code) override { fun_code_ = code; }
  BOOL GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t flag) override;
  void SetParam(const WCHAR*, const WCHAR*, int32_t) override {}
  BOOL GetFunIndex(uint16_t* index) override;
  void SetFunIndex(uint16_t index) override { fun_index_ = index; }

 private:
  uint32_t fun_code_;
  uint16_t fun_index_ = 0;
  const char* xml_ = "";
  const WCHAR* plcId_ = nullptr;
  HostElement* first_element_ = nullptr;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_HOST_PARAM_H_
