#include "plugin/localfile/local_policy_writer.h"

#include <tinyxml.h>

#include <exception>
#include <memory>
#include <string>

#include "common/text_convert.h"
#include "plugin/base/plugin_log.h"
#include "plugin/localfile/local_policy_names.h"

namespace {

// Appends the item of one list, with one sub-item per record whose attributes are the
// record's fields in layout order. Each node is made on the heap and linked in, not copied in:
// a copy of every sub-item would cost as much again as the document. False when the document
// refused a node.
template <typename Item>
bool AppendItem(TiXmlNode* root, int list_index, const ItemList<Item>& list) {
  std::unique_ptr<TiXmlElement> item_element(new TiXmlElement(kLocalPolicyItemElement));
  SetWideAttribute(item_element.get(), ListKindAttribute(list_index), ListKindText(list_index));
  TiXmlNode* const item = root->LinkEndChild(item_element.release());
  if (item == nullptr) return false;

  const RecordLayout& layout = Item::Layout();
  for (const auto& record : list) {
    std::unique_ptr<TiXmlElement> sub_item(new TiXmlElement(kLocalPolicySubItemElement));
    for (size_t i = 0; i < layout.field_count; ++i) {
      const FieldSpec& field = layout.fields[i];
      // The layout's names are ASCII, the same in UTF-8 as wide: as SetWideAttribute sets it.
      sub_item->SetAttribute(field.name, WideToUtf8(FieldOf(record.get(), field).text()).c_str());
    }
    if (item->LinkEndChild(sub_item.release()) == nullptr) return false;
  }
  return true;
}

// The whole document printed in UTF-8 into `printer`, with the printer's own layout: four
// blanks per level, "\n" after every line. The document is gone when this returns, so only
// the printed text is held while the file and the store are written.
bool PrintPolicyDocument(const PolicyLists& lists, TiXmlPrinter* printer) {
  TiXmlDocument document;
  document.LinkEndChild(new TiXmlDeclaration(kLocalPolicyXmlVersion, kLocalPolicyXmlEncoding,
                                             kLocalPolicyXmlStandalone));
  TiXmlNode* const root = document.LinkEndChild(new TiXmlElement(kLocalPolicyRootElement));
  bool built = root != nullptr;
  ForEachList(lists, [&](int index, const auto& list) {
    if (built) built = AppendItem(root, index, list);
  });
  if (!built) return false;
  document.Accept(printer);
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
    TiXmlPrinter printer;
    if (!PrintPolicyDocument(current, &printer)) {
      LogSaveFailure(WIDE("the document could not be built"), path);
      return false;
    }
    if (!staged->Write(path, std::string(kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize),
                       printer.Str())) {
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
