#include "plugin/localfile/local_policy_reader.h"

#include <tinyxml.h>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plugin/common/text_convert.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/policy/value_too_long.h"
#include "plugin/shell/plugin_log.h"

namespace {

WideString AttributeValue(const TiXmlElement& element, const WCHAR* name) {
  std::string narrow_name;
  WideToAnsi(name, &narrow_name);
  WideString value;
  Utf8ToWide(element.Attribute(narrow_name.c_str()), &value);
  return value;
}

// The list index of the first dispatch row that the item's kind attributes match, in list
// index order: WhiteListType "0" to "3", then BlackListType "0" to "3". -1 for none.
int DispatchItem(const TiXmlElement& item) {
  const WideString white = AttributeValue(item, kWhiteListTypeAttribute);
  const WideString black = AttributeValue(item, kBlackListTypeAttribute);
  for (int index = 0; index < kListCount; ++index) {
    const WideString& kind = IsBlackList(index) ? black : white;
    if (kind == ListKindText(index)) return index;
  }
  return -1;
}

// Loads and parses the file. A directory is refused before the loader sees it: it can be
// opened for reading here, and the loader would take its reported size for the file's.
bool LoadDocument(const std::string& ansi_path, TiXmlDocument* document) {
  std::error_code error;
  if (std::filesystem::is_directory(ansi_path, error)) return false;
  return document->LoadFile(ansi_path.c_str());
}

bool ReadItems(const TiXmlElement* first_item, PolicyLists* lists) {
  for (const TiXmlElement* item = first_item; item != nullptr; item = item->NextSiblingElement()) {
    const int target = DispatchItem(*item);
    if (target < 0) continue;
    bool read = true;
    ForEachList(*lists, [&](int index, auto& list) {
      if (index == target) read = ReadSubItems(item, index, &list);
    });
    if (!read) return false;
  }
  return true;
}

}  // namespace

template <typename Item>
bool ReadSubItems(const TiXmlElement* item, int list_index, ItemList<Item>* list) {
  EmptyList(*list);
  if (item == nullptr) return true;

  const RecordLayout& layout = Item::Layout();
  std::vector<std::string> names(layout.field_count);
  for (size_t i = 0; i < layout.field_count; ++i) WideToAnsi(layout.fields[i].wide_name, &names[i]);

  for (const TiXmlElement* sub_item = item->FirstChildElement(); sub_item != nullptr;
       sub_item = sub_item->NextSiblingElement()) {
    std::unique_ptr<Item> record = NewItem<Item>();
    if (!record) return false;
    bool fits = true;
    for (size_t i = 0; i < layout.field_count && fits; ++i) {
      const FieldSpec& field = layout.fields[i];
      const size_t length = CopyUtf8ToField(sub_item->Attribute(names[i].c_str()),
                                            FieldOf(record.get(), field), field.width);
      // A value is never cut to fit: a shortened rule would be another rule.
      if (length >= field.width) {
        LogValueTooLong(WIDE("local policy file"), list_index, field, length);
        fits = false;
      }
    }
    if (fits) list->push_back(std::move(record));
  }
  return true;
}

template bool ReadSubItems(const TiXmlElement*, int, ItemList<ProcessWhiteItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<IpWhiteItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<RegKeyWhiteItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<DnsWhiteItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<ProcessBlackItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<IpBlackItem>*);
template bool ReadSubItems(const TiXmlElement*, int, ItemList<RegKeyBlackItem>*);

void ReadLocPlcXml(const WideString& path, PolicyLists* current) {
  if (current == nullptr) return;
  try {
    // The loader takes the path in the ANSI code page.
    std::string ansi_path;
    WideToAnsi(path.c_str(), &ansi_path);
    TiXmlDocument document;
    if (!LoadDocument(ansi_path, &document)) {
      PluginLogFormat(kLogProgress, WIDE("Load XML failure! path=%s"), path.c_str());
      return;
    }
    const TiXmlElement* const root = document.FirstChildElement();
    if (root == nullptr) {
      PluginLog(WIDE("pRoot==NULL"), kLogFailure);
      return;
    }
    const TiXmlElement* const first_item = root->FirstChildElement();
    if (first_item == nullptr) {
      PluginLog(WIDE("pItem1==NULL"), kLogFailure);
      return;
    }

    PolicyLists read;
    if (!ReadItems(first_item, &read)) {
      PluginLogFormat(kLogFailure, WIDE("Local policy XML file not read, out of memory! path=%s"),
                      path.c_str());
      return;
    }
    std::swap(*current, read);
    // `read` now holds the old records: delete them in list index order.
    ForEachList(read, [](int, auto& list) { EmptyList(list); });
    PluginLog(WIDE("Read the local policy XML file to complete!"), kLogProgress);
  } catch (const std::exception&) {
    PluginLogFormat(kLogFailure, WIDE("Local policy XML file not read, out of memory! path=%s"),
                    path.c_str());
  }
}
