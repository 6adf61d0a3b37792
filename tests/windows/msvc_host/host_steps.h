// The framework's steps on a loaded plug-in, which the cases share. Each checks its results
// and returns false when one failed.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_HOST_STEPS_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_HOST_STEPS_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"
#include "tests/windows/msvc_host/hit_receiver.h"
#include "tests/windows/msvc_host/plugin_library.h"
#include "tests/windows/msvc_host/test_policy.h"

// A policy run of two rules takes milliseconds; this only bounds a run that hangs.
constexpr uint32_t kRunTimeoutMs = 30000;

// Hands the plug-in the host's main-bus call through the main-bus receiver, and the host
// object to a new whitelist object, which it returns (null when a step failed).
IEDRWhitelist* StartPlugin(PluginLibrary& library, IFunPlugin* host_object);

// A function code without elements (open, close): HandleFunCode must return 0.
bool HandleCode(IEDRWhitelist* plugin, uint32_t code);

// Delivers the test policy and, with `wait`, waits for its run to store the rules and have
// the host accept the list-update notification (the first delivery in a folder, or the first
// after a close, is always a change).
bool DeliverPolicy(IEDRWhitelist* plugin, TestPolicy& policy, bool wait);

// The close code: the plug-in waits for its run, clears the policy and announces it.
bool ClosePolicy(IEDRWhitelist* plugin);

// Sends the test report through SendBlackAndWhiteLog: it must give 1 and reach the host
// object, which must have been told to expect it.
bool SendTestReport(PluginLibrary& library, const HitReceiver& host);

// The plug-in's latest line at the failure level, if any, for a failure's context.
void PrintLastFailureLine();

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_HOST_STEPS_H_
