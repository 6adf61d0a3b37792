#include "plugin/localfile/local_policy_writer.h"

#include <tinyxml.h>

#include <exception>
#include <string>

#include "common/text_convert.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/local_policy_printer.h"

namespace {

void LogSaveFailure(const WCHAR* reason, const WideString& path) {
  PluginLogFormat(kLogFailure, WIDE("Local policy XML file save failure! %s, path=%s"), reason,
                  path.c_str());
}

}  // namespace

// The values go to UTF-8 directly rather than through the ANSI code page: a character that
// the code page lacks would reach the file as its default character, and the policy read
// back would differ from the delivered one at every delivery. For text that the code page
// holds, both ways give the same bytes.
void SetWideAttribute(TiXmlElement* element, const WideString& name, const WideString& value) {
  if (element == nullptr || name.empty()) return;
  const std::string utf8_name = WideToUtf8(name);
  if (utf8_name.empty()) return;
  element->SetAttribute(utf8_name, WideToUtf8(value));
}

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
