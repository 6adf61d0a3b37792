// The list-update message that tells the agent's components which kind of list changed.
#ifndef EDR_PLUGIN_CHANGE_LIST_UPDATE_NOTIFICATION_H_
#define EDR_PLUGIN_CHANGE_LIST_UPDATE_NOTIFICATION_H_

#include <cstdint>
#include <string>

#include "plugin/change/change_detection.h"
#include "text/wide_string.h"

constexpr uint32_t kListUpdateEvent = 0x201;
constexpr uint32_t kListUpdateMaxCode = 0x10040150;
constexpr uint32_t kListUpdateMinCode = 0x10040180;

// "%08x" of the value, narrow.
std::string FormatHex8(uint32_t value);

// The message text, UTF-16, with its final line feed.
WideString BuildListUpdateMessage(const ChangeFlags& flags);

// Builds the message, logs it and sends it over the main bus; logs whether the host took it.
void NotifyListUpdate(const ChangeFlags& flags);

#endif  // EDR_PLUGIN_CHANGE_LIST_UPDATE_NOTIFICATION_H_
