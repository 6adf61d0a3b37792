/*
 * Builds one policy in two forms, an XML text and a tree of host elements with the same lists and
 * rules. The constructor makes the elements from their attribute tables, hands the first list to
 * the parameter and only then links the tree. The tables and texts have static storage, so they
 * outlive a TestPolicy on the stack.
 */
#include "tests/windows/msvc_host/test_policy.h"

namespace {

// The plcId has to equal kTestPolicyId, and a rule changed here needs the same change in the
// tables below.
const char kPolicyXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<policy plcId=\"msvc-host-policy\">\n"
    "  <list WhiteListType=\"0\" state=\"enabled\">\n"
    "    <item Name=\"msvc-host-white.exe\" PrimaryFileName=\"white.exe\" AppType=\"1\"/>\n"
    "  </list>\n"
    "  <list BlackListType=\"0\" state=\"enabled\">\n"
    "    <item Name=\"msvc-host-black.exe\" Disposal=\"1\" Audit=\"1\" Alarm=\"1\"\n"
    "          AlarmTitle=\"Alarm from the MSVC host\">Started under the MSVC-ABI host.</item>\n"
    "  </list>\n"
    "</policy>\n";

const HostAttribute kWhiteList[] = {{L"WhiteListType", L"0"}, {L"state", L"enabled"}};
const HostAttribute kWhiteItem[] = {
    {L"Name", L"msvc-host-white.exe"}, {L"PrimaryFileName", L"white.exe"}, {L"AppType", L"1"}};
const HostAttribute kBlackList[] = {{L"BlackListType", L"0"}, {L"state", L"enabled"}};
const HostAttribute kBlackItem[] = {{L"Name", L"msvc-host-black.exe"},
                                    {L"Disposal", L"1"},
                                    {L"Audit", L"1"},
                                    {L"Alarm", L"1"},
                                    {L"AlarmTitle", L"Alarm from the MSVC host"}};

// N is deduced from the array's type: kBlackItem gives 5, and a plain pointer does not compile.
template <typename T, uint32_t N>
constexpr uint32_t CountOf(const T (&)[N]) {
  return N;
}

}  // namespace

TestPolicy::TestPolicy()
    : root(L"policy", nullptr, 0),
      white_list(L"list", kWhiteList, CountOf(kWhiteList)),
      white_item(L"item", kWhiteItem, CountOf(kWhiteItem)),
      black_list(L"list", kBlackList, CountOf(kBlackList)),
      black_item(L"item", kBlackItem, CountOf(kBlackItem)),
      black_text(L"Started under the MSVC-ABI host."),
      param(kFunCodePolicy, kTestFunIndex, kPolicyXml, kTestPolicyId, &white_list) {
  root.Append(&white_list);
  root.Append(&black_list);
  white_list.Append(&white_item);
  black_list.Append(&black_item);
  black_item.Append(&black_text);
}
