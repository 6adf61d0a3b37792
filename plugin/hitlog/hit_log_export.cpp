// The export through which other modules of the process send hit reports.
#include "platform/win_api.h"
#include "plugin/hitlog/hit_report.h"

EDR_EXPORT unsigned char SendBlackAndWhiteLog(const char* plcId, const char* alarmTitle,
                                              const char* alarmContent) {
  return SendHitReport(plcId, alarmTitle, alarmContent).ok() ? 1 : 0;
}
