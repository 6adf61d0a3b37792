#include "plugin/localfile/local_policy_writer.h"

#include <string>

#include "plugin/base/caught_failure.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/local_policy_printer.h"

Status StageLocalFile(const WideString& path, const TextSource& text, StagedFile* staged) {
  try {
    return staged->Write(path, std::string(kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize), text);
  } catch (...) {
    staged->Discard();
    return CaughtFailureStatus(WIDE("Writing the local policy file"));
  }
}

bool WriteLocPlcXml(const PolicyLists& current, const WideString& path, StagedFile* staged) {
  PluginLog(WIDE("Enter CEDRWhitelist::WriteLocPlcXml()..."), kLogProgress);
  PluginLog(path, kLogProgress);
  if (staged == nullptr) return false;
  // Printed straight into the file: neither a document of the lists nor their whole text
  // is ever held.
  const Status status = StageLocalFile(
      path, [&](const TextPieceSink& sink) { return PrintPolicyText(current, sink); }, staged);
  if (!status.ok()) {
    LogSaveFailure(status, path);
    return false;
  }
  PluginLog(WIDE("Local policy XML file save completion!"), kLogProgress);
  return true;
}

bool WriteLocPlcXml(const PolicyLists& current, const WideString& path) {
  StagedFile staged;
  if (!WriteLocPlcXml(current, path, &staged)) return false;
  // Without a ClaimPlace before it, the move meets a held target with its retries alone: 50 tries
  // with 49 pauses of 20 ms, about 0.98 s.
  const Status moved = staged.MoveIntoPlace();
  if (!moved.ok()) LogSaveFailure(moved, path);
  return moved.ok();
}
