// The log line for a rule left out because one of its values does not fit its field.
#ifndef EDR_PLUGIN_POLICY_VALUE_TOO_LONG_H_
#define EDR_PLUGIN_POLICY_VALUE_TOO_LONG_H_

#include <cstddef>

#include "plugin/policy/records.h"

// A value is never cut to fit: a shortened rule would be another rule. `source` names where
// the value came from (kFromDeliveredPolicy, kFromLocalPolicyFile); logged at kLogFailure.
void LogValueTooLong(const WCHAR* source, int list_index, const FieldSpec& field, size_t length);

#endif  // EDR_PLUGIN_POLICY_VALUE_TOO_LONG_H_
