#include "plugin/change/list_update_notification.h"

#include <json/json.h>

#include "platform/platform_services.h"
#include "plugin/base/plugin_log.h"
#include "plugin/base/process_values.h"
#include "text/text_convert.h"

namespace {

// With neither flag set the answer is still "1", so the type cannot express "no change".
const char* UpdateType(const ChangeFlags& flags) {
  if (flags.whiteListChanged != 0 && flags.blackListChanged != 0) return "3";
  return flags.blackListChanged != 0 ? "2" : "1";
}

}  // namespace

// Pads with zeros to eight digits: 0x201 becomes "00000201".
std::string FormatHex8(uint32_t value) {
  const WideString wide = FormatWide(WIDE("%08x"), value);
  // The string class's own narrowing, in the thread's code page; the digits are ASCII.
  const UINT code_page = edr_platform::CodePage(CP_THREAD_ACP);
  // The explicit length leaves the terminator out of the count, so eight digits give a size of 8.
  const int size = WideCharToMultiByte(code_page, 0, wide.c_str(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, wide.c_str(), static_cast<int>(wide.size()), &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}

WideString BuildListUpdateMessage(const ChangeFlags& flags) {
  Json::Value inner(Json::objectValue);
  inner["WhiteListUpdateType"] = UpdateType(flags);
  Json::Value jdata(Json::arrayValue);
  // Append stores a copy, so inner must be complete by now; the same holds for jdata below.
  jdata.append(inner);
  Json::Value root(Json::objectValue);
  root["jdata"] = jdata;
  root["maxCode"] = FormatHex8(kListUpdateMaxCode);
  root["minCode"] = FormatHex8(kListUpdateMinCode);
  // FastWriter is the compact form the receivers parse: sorted members, one final line feed.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Json::FastWriter writer;
  // With both flags set:
  // {"jdata":[{"WhiteListUpdateType":"3"}],"maxCode":"10040150","minCode":"10040180"}.
  const std::string text = writer.write(root);
#pragma GCC diagnostic pop
  return BytesToWide(text, CP_UTF8);
}

void NotifyListUpdate(const ChangeFlags& flags) {
  const WideString message = BuildListUpdateMessage(flags);
  PluginLog(message, kLogProgress);
  MainBusCall call = GetMainBusCall();
  // Zero means accepted here, unlike the level query in HostLog, where zero means no. A missing
  // bus call counts as not accepted.
  const bool accepted =
      call != nullptr && call(kBusEventNotify, static_cast<int>(kListUpdateEvent),
                              static_cast<int>(kListUpdateMaxCode),
                              static_cast<int>(kListUpdateMinCode), message.c_str()) == 0;
  PluginLog(accepted ? WIDE("MBC_EventNotify white list success.")
                     : WIDE("MBC_EventNotify white list faild."),
            kLogProgress);
}
