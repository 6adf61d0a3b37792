// The function codes that the framework hands the whitelist plug-in through
// IFunPlugin::HandleFunCode (IFunParam::GetFunCode): the one list of them, for the plug-in and
// for every host. Plain <stdint.h>, so that a host without a C++ run-time includes it too.
#ifndef EDR_INTERFACES_FUNCTION_CODES_H_
#define EDR_INTERFACES_FUNCTION_CODES_H_

#include <stdint.h>

constexpr uint32_t kFunCodeOpen = 3;
constexpr uint32_t kFunCodeClose = 4;
// A delivered policy: the parameter holds its XML text and its element tree.
constexpr uint32_t kFunCodePolicy = 0x10040101;

#endif  // EDR_INTERFACES_FUNCTION_CODES_H_
