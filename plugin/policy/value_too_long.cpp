/*
 * Logs one failure line for a skipped rule, widening the list's name from UTF-8 first because the
 * format string is wide.
 */
#include "plugin/policy/value_too_long.h"

#include "common/text_convert.h"
#include "plugin/base/plugin_log.h"
#include "plugin/policy/policy_lists.h"

void LogValueTooLong(const WCHAR* source, int list_index, const FieldSpec& field, size_t length) {
  WideString list_name;
  Utf8ToWide(ListName(list_index), &list_name);
  // The limit leaves out the terminator: a field of width 64 logs limit=63. The casts match %u,
  // since size_t can be wider than unsigned.
  PluginLogFormat(kLogFailure,
                  WIDE("Rule skipped, a value is too long for its field! source=%s list=%s "
                       "field=%s length=%u limit=%u"),
                  source, list_name.c_str(), field.wide_name, static_cast<unsigned>(length),
                  static_cast<unsigned>(field.width - 1));
}
