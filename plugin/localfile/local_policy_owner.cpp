#include "plugin/localfile/local_policy_owner.h"

#include <algorithm>

#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_reader.h"

std::optional<WideString> OtherPolicyIn(const PolicyLists& lists, const WideString& plcId) {
  std::optional<WideString> other;
  ForEachList(lists, [&](int, const auto& list) {
    if (other) return;
    for (const auto& record : list) {
      const FieldText& id = record->PolicyId;
      if (id.size() != plcId.size() || !std::equal(plcId.begin(), plcId.end(), id.c_str())) {
        other = id.text();
        return;
      }
    }
  });
  return other;
}

std::optional<WideString> OtherPolicyInFile(const WideString& path, const WideString& plcId) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  PolicyLists lists;
  bool read = false;
  {
    // Only whose file it is matters here, not what it holds: the reader's lines are dropped.
    DeferredLines quiet;
    const DeferredLines::Hold hold(&quiet);
    read = ReadLocPlcXml(path, &lists);
    quiet.Drop();
  }
  if (!read) return std::nullopt;
  return OtherPolicyIn(lists, plcId);
}
