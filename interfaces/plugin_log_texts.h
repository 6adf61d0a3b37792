// The texts of the plug-in's log lines that a host reads to tell what a run did. The plug-in
// logs them from here and a host recognises them from here, so a text changed here changes
// both. Each line is kPluginLogPrefix followed by the text; in a format, %s and %u stand for
// a value (the plug-in's own conversions), and a host finds the values between the pieces.
#ifndef EDR_INTERFACES_PLUGIN_LOG_TEXTS_H_
#define EDR_INTERFACES_PLUGIN_LOG_TEXTS_H_

#include "platform/win_api.h"

// One text in both forms: UTF-8 for a host, wide for the plug-in's log.
struct PluginLogText {
  const char* utf8;
  const WCHAR* wide;
};

// The literal pasted once, so that the two forms cannot differ.
#define EDR_PLUGIN_LOG_TEXT(text) \
  { text, WIDE(text) }

constexpr PluginLogText kPluginLogPrefix = EDR_PLUGIN_LOG_TEXT("EDRWhitelist:");

// The intake of a delivered policy.
#define EDR_POLICY_REFUSED_START "Policy refused: "
constexpr PluginLogText kPolicyTooDeepFormat =
    EDR_PLUGIN_LOG_TEXT(EDR_POLICY_REFUSED_START "its XML text nests deeper than %u levels.");
constexpr PluginLogText kPolicyTooManyAttributesFormat = EDR_PLUGIN_LOG_TEXT(
    EDR_POLICY_REFUSED_START "an element of its XML text has more than %u attributes.");
constexpr PluginLogText kPlcIdTooLongFormat =
    EDR_PLUGIN_LOG_TEXT(EDR_POLICY_REFUSED_START "its plcId has %u characters, more than %u.");
constexpr PluginLogText kPlcIdNoFileNameFormat =
    EDR_PLUGIN_LOG_TEXT(EDR_POLICY_REFUSED_START "its plcId \"%s\" cannot serve as a file name.");
constexpr PluginLogText kCloseUnfinishedFormat = EDR_PLUGIN_LOG_TEXT(
    EDR_POLICY_REFUSED_START "a close of it that was cut short is still to be finished! marker=%s");
constexpr PluginLogText kLocalFileTakenFormat =
    EDR_PLUGIN_LOG_TEXT(EDR_POLICY_REFUSED_START
                        "its local file's name is taken by the file of the policy \"%s\"! path=%s");
constexpr PluginLogText kNoPlcIdText = EDR_PLUGIN_LOG_TEXT("GetParam plcId failed!");

// A rule left out: source, list name (kListNameTexts), field, the value's length, the limit.
constexpr PluginLogText kRuleSkippedFormat = EDR_PLUGIN_LOG_TEXT(
    "Rule skipped, a value is too long for its field! source=%s list=%s "
    "field=%s length=%u limit=%u");
constexpr PluginLogText kFromDeliveredPolicy = EDR_PLUGIN_LOG_TEXT("delivered policy");
constexpr PluginLogText kFromLocalPolicyFile = EDR_PLUGIN_LOG_TEXT("local policy file");

// The local file's staged write: its reason ("<step> failed, error <n>, ..."), its path.
constexpr PluginLogText kLocalFileSaveFailureFormat =
    EDR_PLUGIN_LOG_TEXT("Local policy XML file save failure! %s, path=%s");

// The local policy file's read.
constexpr PluginLogText kLocalFileReadText =
    EDR_PLUGIN_LOG_TEXT("Read the local policy XML file to complete!");
constexpr PluginLogText kLocalFileNotLoadedFormat =
    EDR_PLUGIN_LOG_TEXT("Load XML failure! path=%s");

// The run.
constexpr PluginLogText kPolicyEmptyText = EDR_PLUGIN_LOG_TEXT("New Policy is empty!");
constexpr PluginLogText kPolicyUnchangedText =
    EDR_PLUGIN_LOG_TEXT("EDRWhiteList policy processing completion,policy no change!");
constexpr PluginLogText kPolicyStoredText =
    EDR_PLUGIN_LOG_TEXT("Policy content is writen to db succesful!");
constexpr PluginLogText kPolicyNotStoredText =
    EDR_PLUGIN_LOG_TEXT("Policy content is writen to db fai!");

// The store.
constexpr PluginLogText kStoreLibraryMissingText =
    EDR_PLUGIN_LOG_TEXT("找不到“edrtelmStore.dll”文件！");
constexpr PluginLogText kStoreBatchSucceededText = EDR_PLUGIN_LOG_TEXT("批量执行SQL语句成功！");
constexpr PluginLogText kStoreBatchFailedText =
    EDR_PLUGIN_LOG_TEXT("批量执行SQL语句失败，估计有不合法的语句！");

// The eight lists, in list-index order (white lists by kind, then black lists): their names in
// the plug-in's lines, and the per-list change lines, unchanged then changed.
constexpr int kPluginLogListCount = 8;
constexpr PluginLogText kListNameTexts[kPluginLogListCount] = {
    EDR_PLUGIN_LOG_TEXT("process white list"),      EDR_PLUGIN_LOG_TEXT("IP address white list"),
    EDR_PLUGIN_LOG_TEXT("registry key white list"), EDR_PLUGIN_LOG_TEXT("DNS white list"),
    EDR_PLUGIN_LOG_TEXT("process black list"),      EDR_PLUGIN_LOG_TEXT("IP address black list"),
    EDR_PLUGIN_LOG_TEXT("registry key black list"), EDR_PLUGIN_LOG_TEXT("DNS black list")};
constexpr PluginLogText kListChangeTexts[kPluginLogListCount][2] = {
    {EDR_PLUGIN_LOG_TEXT("进程白名单未发生变化!"), EDR_PLUGIN_LOG_TEXT("进程白名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("IP地址白名单未发生变化!"),
     EDR_PLUGIN_LOG_TEXT("IP地址白名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("注册表白名单未发生变化!"),
     EDR_PLUGIN_LOG_TEXT("注册表白名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("DNS白名单未发生变化!"), EDR_PLUGIN_LOG_TEXT("DNS白名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("进程黑名单未发生变化!"), EDR_PLUGIN_LOG_TEXT("进程黑名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("IP地址黑名单未发生变化!"),
     EDR_PLUGIN_LOG_TEXT("IP地址黑名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("注册表黑名单未发生变化!"),
     EDR_PLUGIN_LOG_TEXT("注册表黑名单已发生变化!")},
    {EDR_PLUGIN_LOG_TEXT("DNS黑名单未发生变化!"), EDR_PLUGIN_LOG_TEXT("DNS黑名单已发生变化!")},
};

#undef EDR_PLUGIN_LOG_TEXT
#undef EDR_POLICY_REFUSED_START

#endif  // EDR_INTERFACES_PLUGIN_LOG_TEXTS_H_
