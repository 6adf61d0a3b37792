// Forwarding a black-list or white-list hit report from another module to the host.
#ifndef EDR_PLUGIN_HITLOG_HIT_REPORT_H_
#define EDR_PLUGIN_HITLOG_HIT_REPORT_H_

constexpr unsigned kHitReportFunCode = 0x2105;

// Builds a function-code parameter through the agent's base library and hands it to the
// whitelist plug-in's host object. 1 when the host object was called (also with a null
// parameter when the base library cannot make one), 0 for a null text, no whitelist plug-in
// or no host object, and 0 with a line at the failure level when the caller's own thread is
// releasing the plug-in object. Runs on the caller's thread; texts are UTF-8. The object's
// final Release waits for the report to end: once it has returned, the host object is not
// called.
unsigned char SendHitReport(const char* plcId, const char* alarmTitle, const char* alarmContent);

#endif  // EDR_PLUGIN_HITLOG_HIT_REPORT_H_
