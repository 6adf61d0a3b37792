#include "plugin/localfile/local_policy_writer.h"

#include <exception>
#include <string>

#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/local_policy_printer.h"

namespace {

void LogSaveFailure(const WCHAR* reason, const WideString& path) {
  PluginLogFormat(kLogFailure, WIDE("Local policy XML file save failure! %s, path=%s"), reason,
                  path.c_str());
}

}  // namespace

bool WriteLocPlcXml(const PolicyLists& current, const WideString& path, StagedFile* staged) {
  PluginLog(WIDE("Enter CEDRWhitelist::WriteLocPlcXml()..."), kLogProgress);
  PluginLog(path, kLogProgress);
  if (staged == nullptr) return false;
  try {
    // Printed straight into the file: neither a document of the lists nor their whole text
    // is ever held.
    const auto text = [&](const TextPieceSink& sink) { return PrintPolicyText(current, sink); };
    if (!staged->Write(path, std::string(kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize), text)) {
      return false;
    }
  } catch (const std::exception&) {
    staged->Discard();
    LogSaveFailure(WIDE("out of memory"), path);
    return false;
  }
  PluginLog(WIDE("Local policy XML file save completion!"), kLogProgress);
  return true;
}

bool WriteLocPlcXml(const PolicyLists& current, const WideString& path) {
  StagedFile staged;
  return WriteLocPlcXml(current, path, &staged) && staged.MoveIntoPlace();
}
