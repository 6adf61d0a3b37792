// The policy that the cases deliver: a process white list with one rule and a process black
// list with one alarming rule, as the framework's parameter with its element tree.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_TEST_POLICY_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_TEST_POLICY_H_

#include <stdint.h>

#include "interfaces/function_codes.h"
#include "tests/windows/msvc_host/host_param.h"

constexpr WCHAR kTestPolicyId[] = L"msvc-host-policy";
// The local policy file that the plug-in writes beside itself for this policy.
constexpr WCHAR kTestPolicyFile[] = L"plugins\\TrustFile_msvc-host-policy.xml";
// The host's function index, which the plug-in puts into every hit report.
constexpr uint16_t kTestFunIndex = 0x2A5;
// Texts of the rules that only the elements' attributes and text carry (the XML text is read
// for the root's plcId alone): the local file holds them once the policy is applied.
constexpr const char* kTestRuleTexts[] = {"msvc-host-white.exe", "msvc-host-black.exe",
                                          "Alarm from the MSVC host",
                                          "Started under the MSVC-ABI host."};

// The hit report the cases send: UTF-8 texts, as other modules of the process send them, and
// the wide texts that the host object must receive.
constexpr char kReportPolicyIdUtf8[] = "msvc-host-policy";
constexpr char kReportTitleUtf8[] = "\xe5\x87\xad\xe6\x8d\xae dumping tool";
constexpr WCHAR kReportTitle[] = L"\u51ed\u636e dumping tool";
constexpr char kReportContentUtf8[] = "msvc-host-black.exe was started";
constexpr WCHAR kReportContent[] = L"msvc-host-black.exe was started";

// Lives on the stack of a case: the host has no run-time to construct globals.
struct TestPolicy {
  TestPolicy();
  TestPolicy(const TestPolicy&) = delete;
  TestPolicy& operator=(const TestPolicy&) = delete;

  // The root's children are the parameter's top-level elements.
  HostElement root;
  HostElement white_list;
  HostElement white_item;
  HostElement black_list;
  HostElement black_item;
  HostElement black_text;
  HostParam param;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_TEST_POLICY_H_
