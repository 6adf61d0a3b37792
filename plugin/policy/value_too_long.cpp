#include "plugin/policy/value_too_long.h"

#include "interfaces/plugin_log_texts.h"
#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"

void LogValueTooLong(const WCHAR* source, int list_index, const FieldSpec& field, size_t length) {
  const WCHAR* const list_name = list_index >= 0 && list_index < kListCount
                                     ? kListNameTexts[list_index].wide
                                     : WIDE("unknown list");
  PluginLogFormat(kLogFailure, kRuleSkippedFormat.wide, source, list_name, field.wide_name,
                  static_cast<unsigned>(length), static_cast<unsigned>(field.width - 1));
}
