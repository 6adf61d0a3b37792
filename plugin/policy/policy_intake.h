// Reading a delivered policy from the host's function-code parameter: its plcId, the host's
// function index, and the eight received lists.
#ifndef EDR_PLUGIN_POLICY_POLICY_INTAKE_H_
#define EDR_PLUGIN_POLICY_POLICY_INTAKE_H_

#include <cstdint>

#include "interfaces/host_interfaces.h"
#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

// The plug-in's state that an intake writes.
struct PolicyIntakeTarget {
  WideString* plcId;
  uint16_t* funIndex;
  PolicyLists* received;
};

enum class IntakeResult {
  kRead,         // the elements were read
  kHostFailed,   // a host operation failed first; received lists unchanged
  kRefused,      // the plcId cannot be used, or the XML text cannot be read safely (it
                 // nests too deep): the whole policy is refused; nothing was changed
  kOutOfMemory,  // a record could not be had; the received lists are left empty
};

// The longest plcId: every record carries it in a field of 36 characters.
constexpr size_t kMaxPolicyIdLength = 35;

// True for a plcId that fits a record and can serve as one file-name component on every
// system the plug-in runs on: no path separator or drive colon, not dots only, nothing that
// a Windows file name cannot hold (control characters, <>"|?*, a trailing dot or blank), and
// no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, in any letter case, with or without
// an extension). The empty plcId is usable.
bool IsUsablePolicyId(const WideString& plcId);

IntakeResult ReadPolicyParam(IFunParam* param, const PolicyIntakeTarget& target);

// ReadPolicyParam in its two steps, for a caller that starts other work once the plcId is
// known. The head sets the plcId and the function index and gives the first element of the
// lists in *lists: kRead when the lists are to be read next, else ReadPolicyParam's result
// (nothing further is read). The lists step empties the received lists and reads them.
IntakeResult ReadPolicyHead(IFunParam* param, const PolicyIntakeTarget& target,
                            IParamElement** lists);
IntakeResult ReadPolicyLists(IParamElement* lists, const PolicyIntakeTarget& target);

enum class PolicyIdRead {
  kRead,     // *plcId holds the root's plcId
  kNoRoot,   // the text has no root element (empty or malformed); logged
  kRefused,  // the text nests deeper than kMaxXmlNesting, or an element has more attributes
             // than kMaxXmlAttributes, and was not parsed; logged
  kFailed,   // no parameter, or memory ran out
};

// The plcId of the root of the parameter's XML text. *plcId is set only with kRead.
PolicyIdRead ReadPolicyId(IFunParam* param, WideString* plcId);

// An attribute's value, empty when the element has none; long values are fetched whole.
WideString GetElementAttribute(IParamElement* element, const WCHAR* name);

#endif  // EDR_PLUGIN_POLICY_POLICY_INTAKE_H_
