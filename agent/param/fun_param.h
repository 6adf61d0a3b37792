// The function-code parameter of the agent's framework: what a host hands a plug-in with a
// function code, and what the base library creates for a plug-in's hit report.
//
// It holds named parameters in the order they were set, a function code and a function
// index (each present or not) and a list of top-level elements. Built from a policy's XML
// text, the root element's attributes are the named parameters (so "plcId" is both a
// parameter and in the text) and the root's child elements are the top-level elements.
//
// Reference counted: a new parameter has the count 1, AddRef adds a holder and Release
// destroys the parameter with the last one. A parameter that telmBase.dll created is a
// FunParam of the same definition, so a host may read one it receives through the
// accessors below after a static_cast from IFunParam. Not synchronised apart from the count.
#ifndef EDR_AGENT_PARAM_FUN_PARAM_H_
#define EDR_AGENT_PARAM_FUN_PARAM_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agent/param/param_element.h"
#include "agent/param/param_storage.h"
#include "interfaces/host_interfaces.h"
#include "text/wide_string.h"

class FunParam final : public IFunParam {
 public:
  using NamedParam = std::pair<WideString, WideString>;

  // A new, empty parameter (no code, no index, no elements); null when memory runs out.
  static FunParam* Create();
  // A parameter built from a policy's UTF-8 XML text: null, with a message in `error` when
  // it is not null, for malformed text or text without a root element.
  static FunParam* FromXml(std::string utf8_xml, std::string* error);

  // Adds a holder; returns the new count.
  int32_t AddRef();

  // IFunParam; see host_interfaces.h. Null names and values count as empty texts, null
  // out-pointers make an operation do nothing (a getter then returns FALSE); nothing throws.
  void Release() override;
  // Without a buffer (null, or size 0) only the size needed is reported.
  void GetXmlText(char* buffer, uint32_t* length, int32_t flag) override;
  IParamElement* GetFirstParamElement(int32_t flag) override;
  BOOL GetFunCode(uint32_t* code) override;
  void SetFunCode(uint32_t code) override;
  // FALSE with *length 0 when there is no such parameter; the buffer is then left as it was.
  BOOL GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t flag) override;
  void SetParam(const WCHAR* name, const WCHAR* value, int32_t flag) override;
  BOOL GetFunIndex(uint16_t* index) override;
  void SetFunIndex(uint16_t index) override;

  // Building (may throw std::bad_alloc; the interface operations above never do).
  ParamElement* AppendElement(const WideString& name);
  void SetParamValue(const WideString& name, const WideString& value);

  // Reading, for hosts and tests.
  bool HasFunCode() const { return has_fun_code_; }
  uint32_t FunCode() const { return fun_code_; }
  bool HasFunIndex() const { return has_fun_index_; }
  uint16_t FunIndex() const { return fun_index_; }
  bool HasParam(const WideString& name) const { return FindParam(name) != nullptr; }
  // The parameter's value, empty when there is none.
  WideString Param(const WideString& name) const;
  const std::vector<NamedParam>& Params() const { return params_; }
  const ParamElement* FirstElement() const { return elements_.FirstChild(); }
  // The UTF-8 XML text that GetXmlText gives: the text the parameter was built from while
  // nothing has changed it, else its serialisation (see SerializeXml).
  std::string ToXml() const;

 private:
  friend class ParamElement;

  FunParam();
  ~FunParam();

  // Root element "param" with the named parameters as its attributes and the elements
  // below it; an element without a name is written as "element".
  std::string SerializeXml() const;
  const NamedParam* FindParam(const WideString& name) const;
  // A change to the parameter or one of its elements: the original text no longer fits. It
  // stays, since the elements read from it keep their attributes there.
  void Changed() { has_original_xml_ = false; }

  std::atomic<int32_t> references_{1};
  std::vector<NamedParam> params_;
  bool has_fun_code_ = false;
  uint32_t fun_code_ = 0;
  bool has_fun_index_ = false;
  uint16_t fun_index_ = 0;
  // Every element of the parameter, the attribute lists of those read from XML text, and the
  // texts of their text nodes (white space condensed, which the text does not hold as they
  // are). Declared before anything that points into them.
  edr_param::ObjectPool<ParamElement> elements_made_;
  edr_param::ByteBlocks bytes_;
  // The attribute values read from the text whose entities were replaced, which the text
  // does not hold as they are; the elements know them by their place in it.
  std::string kept_values_;
  // A nameless holder whose children are the top-level elements; never handed out.
  ParamElement elements_;
  bool has_original_xml_ = false;
  // Never assigned again once elements have been read from it.
  std::string original_xml_;
};

// Releases through the interface when it goes out of scope, for code that holds one.
struct FunParamReleaser {
  void operator()(IFunParam* param) const {
    if (param != nullptr) param->Release();
  }
};
using FunParamPtr = std::unique_ptr<FunParam, FunParamReleaser>;

#endif  // EDR_AGENT_PARAM_FUN_PARAM_H_
