#include "agent/param/fun_param.h"

#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "agent/param/buffer_copy.h"
#include "text/text_convert.h"

FunParam::FunParam() : elements_(this) {}

FunParam::~FunParam() = default;

FunParam* FunParam::Create() { return new (std::nothrow) FunParam(); }

int32_t FunParam::AddRef() { return ++references_; }

void FunParam::Release() {
  // The atomic decrement and its result are one step, so just one holder sees zero and deletes.
  if (--references_ == 0) delete this;
}

void FunParam::GetXmlText(char* buffer, uint32_t* length, int32_t /*flag*/) {
  if (length == nullptr) return;
  const uint32_t size = buffer == nullptr ? 0 : *length;
  try {
    // The text the parameter was read from is handed out as it is, not copied first: a
    // plug-in asks for a policy's text, of megabytes, to read its plcId.
    std::string serialized;
    if (!has_original_xml_) serialized = SerializeXml();
    const std::string& text = has_original_xml_ ? original_xml_ : serialized;
    // The size reported includes the terminator, and without this check a text of 0xFFFFFFFF bytes
    // would wrap it to 0. The throw ends in the handler below, with length 0.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) throw std::length_error("xml");
    // "<a/>" needs 5: a buffer of 4 receives an empty text and the caller learns 5.
    const uint32_t needed = static_cast<uint32_t>(text.size()) + 1;
    if (buffer != nullptr && needed <= size) {
      std::memcpy(buffer, text.c_str(), needed);
    } else if (size > 0) {
      buffer[0] = 0;  // too small: an empty text rather than a cut one
    }
    *length = needed;
  } catch (...) {
    if (size > 0) buffer[0] = 0;
    *length = 0;
  }
}

IParamElement* FunParam::GetFirstParamElement(int32_t /*flag*/) { return elements_.FirstChild(); }

BOOL FunParam::GetFunCode(uint32_t* code) {
  if (code == nullptr || !has_fun_code_) return FALSE;
  *code = fun_code_;
  return TRUE;
}

// Leaves the original text valid, since neither the code nor the index is part of the XML.
void FunParam::SetFunCode(uint32_t code) {
  fun_code_ = code;
  has_fun_code_ = true;
}

BOOL FunParam::GetParam(const WCHAR* name, WCHAR* buffer, uint32_t* length, int32_t /*flag*/) {
  if (length == nullptr) return FALSE;
  try {
    const NamedParam* param = name == nullptr ? nullptr : FindParam(name);
    if (param == nullptr) {
      *length = 0;
      return FALSE;
    }
    // Reads *length as the buffer's size before the next line replaces it with the value's full
    // length, without terminator. A cut value still returns TRUE; the caller notices by a length
    // not below its buffer size.
    CopyWideToField(param->second, buffer, *length);
    *length = edr_param::ReportedLength(param->second.size());
    return TRUE;
  } catch (...) {
    *length = 0;
    return FALSE;
  }
}

void FunParam::SetParam(const WCHAR* name, const WCHAR* value, int32_t /*flag*/) {
  if (name == nullptr) return;
  try {
    SetParamValue(name, value == nullptr ? WideString() : WideString(value));
  } catch (...) {
    // Out of memory: the parameter stays as it was.
  }
}

BOOL FunParam::GetFunIndex(uint16_t* index) {
  if (index == nullptr || !has_fun_index_) return FALSE;
  *index = fun_index_;
  return TRUE;
}

void FunParam::SetFunIndex(uint16_t index) {
  fun_index_ = index;
  has_fun_index_ = true;
}

ParamElement* FunParam::AppendElement(const WideString& name) {
  return elements_.AppendChild(name);
}

// Setting a known name again keeps its place: a, b, a leaves the order a, b. Changed() follows the
// assignment, so a failed one leaves the original text in force.
void FunParam::SetParamValue(const WideString& name, const WideString& value) {
  for (NamedParam& param : params_) {
    if (param.first == name) {
      param.second = value;
      Changed();
      return;
    }
  }
  params_.emplace_back(name, value);
  Changed();
}

WideString FunParam::Param(const WideString& name) const {
  const NamedParam* param = FindParam(name);
  return param == nullptr ? WideString() : param->second;
}

std::string FunParam::ToXml() const { return has_original_xml_ ? original_xml_ : SerializeXml(); }

// The pointer leads into params_, so it holds only until a new name is added.
const FunParam::NamedParam* FunParam::FindParam(const WideString& name) const {
  for (const NamedParam& param : params_) {
    if (param.first == name) return &param;
  }
  return nullptr;
}
