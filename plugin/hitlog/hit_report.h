// Forwarding a black-list or white-list hit report from another module to the host.
#ifndef EDR_PLUGIN_HITLOG_HIT_REPORT_H_
#define EDR_PLUGIN_HITLOG_HIT_REPORT_H_

#include "plugin/base/status.h"

constexpr unsigned kHitReportFunCode = 0x2105;

// Builds a function-code parameter through the agent's base library and hands it to the
// whitelist plug-in's host object. Ok when the host object was called (also with a null
// parameter when the base library cannot make one); refused for a null text, and with a line
// at the failure level when the caller's own thread is releasing the plug-in object;
// unavailable when there is no whitelist plug-in or no host object; out of memory, with no
// line, when a text or the loader could not be had (nothing reached the host then). Runs on
// the caller's thread; texts are UTF-8. The object's final Release waits for the report to
// end: once it has returned, the host object is not called. Never throws: anything else that
// stops it is logged as what it is.
Status SendHitReport(const char* plcId, const char* alarmTitle, const char* alarmContent) noexcept;

#endif  // EDR_PLUGIN_HITLOG_HIT_REPORT_H_
