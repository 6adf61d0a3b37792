#include "agent/host/local_file_summary.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>

#include "agent/host/host_files.h"
#include "agent/host/host_platform.h"
#include "agent/host/sha256.h"
#include "xml/xml_subset_reader.h"
#include "xml/xml_text.h"

namespace {

// The white type wins when both are present: "1" gives "white1", and neither gives "black?".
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
    // Depth 1 is the root, 2 a list, 3 a rule; anything deeper belongs to a rule and is not
    // counted.
    if (depth_ == 2) {
      std::string white, black;
      // An attribute that is present but empty still selects the label, so presence is kept apart
      // from the value.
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
      // Added at the start tag to keep document order; its number is filled in when the list
      // closes.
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
    // Compares the depth before lowering it, so this runs as a list element closes, while back()
    // is still that list.
    if (depth_-- == 2) rules_->lists.back().second = std::to_string(count_);
  }

 private:
  LocalFileRules* const rules_;
  size_t depth_ = 0;
  int count_ = 0;
};

}  // namespace

LocalFileRules CountLocalFileRules(const std::string& bytes) {
  const size_t size = std::strlen(bytes.c_str());
  {
    LocalFileRules rules;
    RuleCounter counter(&rules);
    // Plain XML is counted without a document; anything else as TinyXML reads it. (The
    // plug-in's scanner of the same files reads in pieces, which the digest's whole bytes
    // make needless here: see local_policy_scanner.h.)
    if (ReadXmlSubset(bytes.c_str(), size, &counter)) return rules;
  }
  LocalFileRules rules;
  TiXmlDocument document;
  const XmlTextParse parsed = ParseXmlText(bytes.c_str(), size, TIXML_ENCODING_UNKNOWN, &document);
  rules.too_deep = parsed == XmlTextParse::kTooDeep;
  rules.too_many_attributes = parsed == XmlTextParse::kTooManyAttributes;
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

namespace {

// True when the file holds exactly `known` as ReadWholeFile would read it, compared a part at
// a time: the unchanged file of megabytes needs no second buffer. False also when it cannot be
// read, and ReadWholeFile then tells.
bool FileHolds(const std::string& path, const std::string& known) {
  const std::filesystem::path native = host_paths::NativePath(path);
  std::error_code error;
  // Checked before opening, since opening something like a named pipe could block.
  if (!std::filesystem::is_regular_file(std::filesystem::status(native, error)) || error) {
    return false;
  }
  // Opened at the end so that tellg gives the size, and a file of another length is turned away
  // without reading its content.
  std::ifstream in(native, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<size_t>(size) != known.size()) return false;
  in.seekg(0);
  static char part[64 * 1024];
  // 150000 bytes are compared as 65536, 65536 and 18928; an empty file matches without a read.
  for (size_t at = 0; at < known.size();) {
    const size_t wanted = std::min(sizeof part, known.size() - at);
    if (!in.read(part, static_cast<std::streamsize>(wanted))) return false;
    if (std::memcmp(part, known.data() + at, wanted) != 0) return false;
    at += wanted;
  }
  return true;
}

}  // namespace

bool KnownLocalFile::Read() {
  if (has_bytes_ && FileHolds(path_, bytes_)) return true;
  // On failure the earlier bytes and results stay as they were.
  if (!ReadWholeFile(path_, &scratch_)) return false;
  has_bytes_ = true;
  if (scratch_ != bytes_) {
    // The swap leaves the old buffer in scratch_ for the next read to reuse.
    bytes_.swap(scratch_);
    digest_.clear();
    has_rules_ = false;
  }
  return true;
}

const std::string& KnownLocalFile::Digest() {
  // A digest is never an empty string, so empty can serve as the mark for missing.
  if (digest_.empty()) digest_ = Sha256Hex(bytes_);
  return digest_;
}

const LocalFileRules& KnownLocalFile::Rules() {
  if (!has_rules_) {
    rules_ = CountLocalFileRules(bytes_);
    has_rules_ = true;
  }
  return rules_;
}

void KnownLocalFile::WorkOut() {
  // A thread pays off only when both are missing. The two sides need no lock: each writes its own
  // members and both just read bytes_.
  if (!has_rules_ && digest_.empty()) {
    // Without a second thread both are worked out here, one after the other.
    std::thread counting;
    try {
      counting = std::thread([this] { Rules(); });
    } catch (const std::system_error&) {
    }
    Digest();
    // Joined before returning, because the thread works on this object's members.
    if (counting.joinable()) counting.join();
  }
  // Fills in whatever is still missing; results already there return at once.
  Digest();
  Rules();
}

KnownLocalFile& KnownLocalFileAt(const std::string& path) {
  static std::map<std::string, std::unique_ptr<KnownLocalFile>> known;
  // Keyed by the path as spelled, so two spellings of one file get separate objects. Entries are
  // not removed, which keeps the returned references valid.
  std::unique_ptr<KnownLocalFile>& file = known[path];
  if (!file) file.reset(new KnownLocalFile(path));
  return *file;
}
