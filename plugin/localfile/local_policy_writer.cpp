#include "plugin/localfile/local_policy_writer.h"

#include <tinyxml.h>

#include <exception>
#include <string>

#include "plugin/common/text_convert.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/shell/plugin_log.h"

namespace {

// Appends the item of one list, with one sub-item per record whose attributes are the
// record's fields in layout order. False when the document refused a node.
template <typename Item>
bool AppendItem(TiXmlNode* root, int list_index, const ItemList<Item>& list) {
  TiXmlElement item_element(kLocalPolicyItemElement);
  SetWideAttribute(&item_element, ListKindAttribute(list_index), ListKindText(list_index));
  TiXmlNode* const item = root->InsertEndChild(item_element);
  if (item == nullptr) return false;

  const RecordLayout& layout = Item::Layout();
  for (const auto& record : list) {
    TiXmlElement sub_item(kLocalPolicySubItemElement);
    for (size_t i = 0; i < layout.field_count; ++i) {
      const FieldSpec& field = layout.fields[i];
      SetWideAttribute(&sub_item, field.wide_name, FieldOf(record.get(), field).text());
    }
    if (item->InsertEndChild(sub_item) == nullptr) return false;
  }
  return true;
}

// The whole document printed in UTF-8, with the printer's own layout: four blanks per level,
// "\n" after every line.
bool PrintPolicyDocument(const PolicyLists& lists, std::string* printed) {
  TiXmlDocument document;
  document.InsertEndChild(
      TiXmlDeclaration(kLocalPolicyXmlVersion, kLocalPolicyXmlEncoding, kLocalPolicyXmlStandalone));
  TiXmlNode* const root = document.InsertEndChild(TiXmlElement(kLocalPolicyRootElement));
  bool built = root != nullptr;
  ForEachList(lists, [&](int index, const auto& list) {
    if (built) built = AppendItem(root, index, list);
  });
  if (!built) return false;

  TiXmlPrinter printer;
  document.Accept(&printer);
  *printed = printer.Str();
  return true;
}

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
    std::string printed;
    if (!PrintPolicyDocument(current, &printed)) {
      LogSaveFailure(WIDE("the document could not be built"), path);
      return false;
    }
    if (!staged->Write(path, std::string(kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize), printed)) {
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
