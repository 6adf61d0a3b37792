// Reading a delivered policy from the host's function-code parameter: its plcId, the host's
// function index, and the eight received lists.
#ifndef EDR_PLUGIN_POLICY_POLICY_INTAKE_H_
#define EDR_PLUGIN_POLICY_POLICY_INTAKE_H_

#include <cstdint>

#include "interfaces/host_interfaces.h"
#include "plugin/base/status.h"
#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

// The plug-in's state that an intake writes.
struct PolicyIntakeTarget {
  WideString* plcId;
  uint16_t* funIndex;
  PolicyLists* received;
};

// The longest plcId: every record carries it in a field of 36 characters.
constexpr size_t kMaxPolicyIdLength = 35;

// True for a plcId that fits a record and can serve as one file-name component on every
// system the plug-in runs on: no path separator or drive colon, not dots only, nothing that
// a Windows file name cannot hold (control characters, <>"|?*, a trailing dot or blank), and
// no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any letter case, with or without
// an extension). The empty plcId is usable.
bool IsUsablePolicyId(const WideString& plcId);

// Reads the plcId, the function index and the enabled lists. Ok when the lists were read;
// else, with its line logged:
//   kRefused      the plcId cannot be used, or the root's start tag cannot be read safely (it
//                 has more attributes than kMaxXmlAttributes): the whole policy is refused and
//                 nothing was changed;
//   kUnavailable  a call of the host failed first: the received lists are unchanged;
//   kOutOfMemory  a record could not be had: the received lists are left empty.
Status ReadPolicyParam(IFunParam* param, const PolicyIntakeTarget& target);

// ReadPolicyParam in its two steps, for a caller that starts other work once the plcId is
// known. The head sets the plcId and the function index and gives the first element of the
// lists in *lists: ok when the lists are to be read next, else ReadPolicyParam's result
// (nothing further is read). The lists step empties the received lists and reads them.
Status ReadPolicyHead(IFunParam* param, const PolicyIntakeTarget& target, IParamElement** lists);
Status ReadPolicyLists(IParamElement* lists, const PolicyIntakeTarget& target);

// The plcId of the root of the parameter's XML text, read from the root's start tag alone:
// the rest of the text is the host's, which builds the parameter's elements from it. *plcId is
// set only when ok. Else, logged where the text says why: kRefused, the root's start tag has
// more attributes than kMaxXmlAttributes (or the text before it can be read in more than one
// way); kUnavailable, no parameter, or a text without a root element (empty or malformed);
// kOutOfMemory.
Status ReadPolicyId(IFunParam* param, WideString* plcId);

// An attribute's value, empty when the element has none; long values are fetched whole.
WideString GetElementAttribute(IParamElement* element, const WCHAR* name);

#endif  // EDR_PLUGIN_POLICY_POLICY_INTAKE_H_
