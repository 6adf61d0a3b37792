#include "agent/host/local_file_summary.h"

#include <tinyxml.h>

#include <cstring>
#include <map>
#include <string_view>

#include "agent/host/sha256.h"
#include "common/xml_subset_reader.h"
#include "common/xml_text.h"

namespace {

std::string ListLabel(const char* white, const char* black) {
  return white != nullptr ? std::string("white") + white
                          : std::string("black") + (black != nullptr ? black : "?");
}

// Counts as the TinyXML walk below does: the root's child elements are the lists, theirs the
// rules.
class RuleCounter final : public XmlSubsetHandler {
 public:
  explicit RuleCounter(LocalFileRules* rules) : rules_(rules) {}

  void StartElement(std::string_view, const std::vector<XmlSubsetAttribute>& attributes) override {
    ++depth_;
    if (depth_ == 2) {
      std::string white, black;
      bool has_white = false, has_black = false;
      for (const XmlSubsetAttribute& attribute : attributes) {
        if (attribute.name == "WhiteListType") {
          white.assign(attribute.value);
          has_white = true;
        } else if (attribute.name == "BlackListType") {
          black.assign(attribute.value);
          has_black = true;
        }
      }
      rules_->lists.emplace_back(
          ListLabel(has_white ? white.c_str() : nullptr, has_black ? black.c_str() : nullptr),
          std::string());
      count_ = 0;
    } else if (depth_ == 3) {
      ++count_;
    }
  }
  void Text(std::string_view) override {}
  void EndElement() override {
    if (depth_-- == 2) rules_->lists.back().second = std::to_string(count_);
  }

 private:
  LocalFileRules* const rules_;
  size_t depth_ = 0;
  int count_ = 0;
};

}  // namespace

std::string LocalFileDigest(const std::string& path, const std::string& bytes) {
  struct Digested {
    std::string bytes;
    std::string digest;
  };
  static std::map<std::string, Digested> last;
  Digested& known = last[path];
  if (known.digest.empty() || known.bytes != bytes) {
    known.digest = Sha256Hex(bytes);
    known.bytes = bytes;
  }
  return known.digest;
}

LocalFileRules CountLocalFileRules(const std::string& bytes) {
  const size_t size = std::strlen(bytes.c_str());
  {
    LocalFileRules rules;
    RuleCounter counter(&rules);
    // Plain XML is counted without a document; anything else as TinyXML reads it.
    if (ReadXmlSubset(bytes.c_str(), size, &counter)) return rules;
  }
  LocalFileRules rules;
  TiXmlDocument document;
  if (ParseXmlText(bytes.c_str(), size, TIXML_ENCODING_UNKNOWN, &document) ==
      XmlTextParse::kTooDeep) {
    rules.too_deep = true;
  }
  if (const TiXmlElement* root = document.FirstChildElement()) {
    for (const TiXmlElement* item = root->FirstChildElement(); item != nullptr;
         item = item->NextSiblingElement()) {
      int count = 0;
      for (const TiXmlElement* rule = item->FirstChildElement(); rule != nullptr;
           rule = rule->NextSiblingElement()) {
        ++count;
      }
      rules.lists.emplace_back(
          ListLabel(item->Attribute("WhiteListType"), item->Attribute("BlackListType")),
          std::to_string(count));
    }
  }
  return rules;
}
