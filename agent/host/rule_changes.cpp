#include "agent/host/rule_changes.h"

#include <tinyxml.h>

#include <cstring>
#include <map>
#include <new>

#include "xml/xml_text.h"

namespace {

// The local file's items name their list as the delivered policy does.
int ListIndexOf(const TiXmlElement& item) {
  static const char* const kKinds[] = {"0", "1", "2", "3"};
  const char* white = item.Attribute("WhiteListType");
  const char* black = item.Attribute("BlackListType");
  for (int kind = 0; kind < 4; ++kind) {
    if (white != nullptr && std::strcmp(white, kKinds[kind]) == 0) return kind;
    if (black != nullptr && std::strcmp(black, kKinds[kind]) == 0) return 4 + kind;
  }
  return -1;
}

void AppendAttributeValue(const std::string& value, std::string* text) {
  for (const char c : value) {
    if (c == '&') {
      *text += "&amp;";
    } else if (c == '"') {
      *text += "&quot;";
    } else if (c == '<') {
      *text += "&lt;";
    } else {
      text->push_back(c);
    }
  }
}

}  // namespace

std::string RuleText(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string text;
  for (const auto& field : fields) {
    if (field.second.empty() || field.first == "PolicyId") continue;
    if (!text.empty()) text.push_back(' ');
    text += field.first + "=\"";
    AppendAttributeValue(field.second, &text);
    text.push_back('"');
  }
  return text;
}

bool ReadLocalFileRules(const std::string& bytes,
                        std::vector<std::string> (&rules)[kRuleListCount]) {
  for (auto& list : rules) list.clear();
  TiXmlDocument document;
  try {
    if (ParseXmlText(bytes.c_str(), std::strlen(bytes.c_str()), TIXML_ENCODING_UNKNOWN,
                     &document) != XmlTextParse::kParsed ||
        document.Error()) {
      return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  const TiXmlElement* root = document.FirstChildElement();
  if (root == nullptr) return false;
  for (const TiXmlElement* item = root->FirstChildElement(); item != nullptr;
       item = item->NextSiblingElement()) {
    const int list = ListIndexOf(*item);
    if (list < 0) continue;
    for (const TiXmlElement* rule = item->FirstChildElement(); rule != nullptr;
         rule = rule->NextSiblingElement()) {
      std::vector<std::pair<std::string, std::string>> fields;
      for (const TiXmlAttribute* field = rule->FirstAttribute(); field != nullptr;
           field = field->Next()) {
        fields.emplace_back(field->Name(), field->ValueStr());
      }
      rules[list].push_back(RuleText(fields));
    }
  }
  return true;
}

RuleChanges CompareRules(const std::vector<std::string>& before,
                         const std::vector<std::string>& after) {
  RuleChanges changes;
  std::map<std::string, int> unmatched;  // the rules of `before`, less those `after` holds
  for (const std::string& rule : before) ++unmatched[rule];
  for (const std::string& rule : after) {
    int& count = unmatched[rule];
    if (count > 0) {
      --count;
    } else {
      changes.added.push_back(rule);
    }
  }
  for (const std::string& rule : before) {
    int& count = unmatched[rule];
    if (count > 0) {
      --count;
      changes.removed.push_back(rule);
    }
  }
  return changes;
}
