#include "xml/xml_subset_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ascii_words.h"
#include "platform/utf8_sequence.h"
#include "xml/xml_escape.h"
#include "xml/xml_text.h"

namespace {

// The white space that the subset passes over where TinyXML skips white space. TinyXML skips
// more (vertical tab, form feed, byte-order marks between tags); the reader stops at those,
// since it then meets a byte it does not expect.
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsAsciiAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// TinyXML's name characters, ASCII only: a name with other bytes is left to TinyXML.
bool IsNameStart(unsigned char c) { return IsAsciiAlpha(c) || c == '_'; }
constexpr bool IsNameCharOf(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':';
}
// Every name of every tag and attribute goes through this, byte by byte: a look-up, not a
// chain of comparisons.
struct NameCharTable {
  bool is_name_char[256];
  constexpr NameCharTable() : is_name_char() {
    for (int c = 0; c < 256; ++c) is_name_char[c] = IsNameCharOf(static_cast<unsigned char>(c));
  }
};
constexpr NameCharTable kNameChars;
bool IsNameChar(unsigned char c) { return kNameChars.is_name_char[c]; }

// The attribute names of one start tag, for the test for a name given twice: each is looked
// for in the place its hash gives it, and only the names in the few places from there on are
// compared, never all the names before it. A tag has at most kMaxXmlAttributes of them (a
// tag with more is given up before it is added), so the places are never more than half
// taken.
class TagNames {
 public:
  // Forgets the names of the tag before.
  void Clear() {
    if (++generation_ == 0) {  // after four billion tags: every place free again
      for (Slot& slot : slots_) slot.generation = 0;
      generation_ = 1;
    }
  }

  // Adds the name of the attribute at `index` of `attributes` (a tag's own start at `first`);
  // false when the tag has that name already.
  bool Add(const std::vector<XmlSubsetAttribute>& attributes, size_t first, size_t index) {
    const std::string_view name = attributes[index].name;
    for (size_t place = Hash(name) % kPlaces;; place = (place + 1) % kPlaces) {
      Slot& slot = slots_[place];
      if (slot.generation != generation_) {
        slot.generation = generation_;
        slot.index = static_cast<uint32_t>(index - first);
        return true;
      }
      if (attributes[first + slot.index].name == name) return false;
    }
  }

 private:
  static constexpr size_t kPlaces = 128;
  static_assert(kPlaces >= 2 * kMaxXmlAttributes, "places at most half taken");

  // A few of the name's bytes and its length, not all of it: every attribute of a policy
  // comes through here. Names that agree in all of them share a place and are compared, at
  // most kMaxXmlAttributes of them.
  static size_t Hash(std::string_view name) {
    return name.size() * 31u + size_t{static_cast<unsigned char>(name.front())} * 17u +
           size_t{static_cast<unsigned char>(name.back())} * 7u +
           static_cast<unsigned char>(name[name.size() / 2]);
  }

  struct Slot {
    uint32_t generation = 0;  // the tag whose name it holds; an older one's is free
    uint32_t index = 0;       // the attribute's place among the tag's own
  };
  Slot slots_[kPlaces];
  uint32_t generation_ = 1;
};

// The length of the well-formed UTF-8 sequence that starts at `p` (lead byte 0x80 or above),
// or 0 for an ill-formed one, which ParseXmlText would have replaced.
size_t Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const edr_platform::Utf8Sequence sequence =
      edr_platform::ReadUtf8Sequence(p, static_cast<size_t>(end - p));
  return sequence.complete ? sequence.size : 0;
}

// True when no byte from `p` to `end` is a zero, an '&' or above ASCII: the bytes that a quoted
// value passes on as they are. Eight at a time where it can.
bool IsPlainAscii(const unsigned char* p, const unsigned char* end) {
  for (; end - p >= 8; p += 8) {
    if (!edr_platform::IsNonZeroAsciiWordWithout(edr_platform::LoadWord(p), '&')) return false;
  }
  for (; p != end; ++p) {
    if (*p == 0 || *p == '&' || *p >= 0x80) return false;
  }
  return true;
}

class Reader {
 public:
  Reader(const char* text, size_t size, XmlSubsetHandler* handler)
      : p_(reinterpret_cast<const unsigned char*>(text)), end_(p_ + size), handler_(handler) {}

  bool ReadDocument() {
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    SkipBlanks();
    if (StartsWith("<?xml") && !ReadDeclaration()) return false;
    if (!SkipBlanksAndComments()) return false;
    if (p_ == end_ || *p_ != '<' || end_ - p_ < 2 || !IsNameStart(p_[1])) return false;
    if (!ReadElement()) return false;
    if (!SkipBlanksAndComments()) return false;
    return p_ == end_;
  }

 private:
  bool StartsWith(const char* prefix) const {
    const size_t size = std::strlen(prefix);
    return static_cast<size_t>(end_ - p_) >= size && std::memcmp(p_, prefix, size) == 0;
  }

  void SkipBlanks() {
    while (p_ != end_ && IsBlank(*p_)) ++p_;
  }

  // A comment ends at its first "-->"; one that does not end is left to TinyXML.
  bool SkipComment() {
    p_ += 4;
    for (;;) {
      const void* dash = std::memchr(p_, '-', end_ - p_);
      if (dash == nullptr) return false;
      p_ = static_cast<const unsigned char*>(dash);
      if (StartsWith("-->")) {
        p_ += 3;
        return true;
      }
      ++p_;
    }
  }

  bool SkipBlanksAndComments() {
    for (;;) {
      SkipBlanks();
      if (!StartsWith("<!--")) return true;
      if (!SkipComment()) return false;
    }
  }

  bool ReadName(std::string_view* name) {
    const unsigned char* start = p_;
    if (p_ == end_ || !IsNameStart(*p_)) return false;
    while (p_ != end_ && IsNameChar(*p_)) ++p_;
    *name = std::string_view(reinterpret_cast<const char*>(start), p_ - start);
    return true;
  }

  // A quoted value up to its closing quote, the named entities replaced. The view points into
  // the text when nothing was replaced, else into `decoded`.
  bool ReadQuotedValue(std::string* decoded, bool* was_decoded, std::string_view* value) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const unsigned char quote = *p_++;
    const unsigned char* start = p_;
    *was_decoded = false;
    // Most values are plain ASCII up to their closing quote: taken as they stand once that is
    // seen, byte by byte below otherwise.
    if (const void* closing = std::memchr(p_, quote, static_cast<size_t>(end_ - p_))) {
      const unsigned char* const stop = static_cast<const unsigned char*>(closing);
      if (IsPlainAscii(p_, stop)) {
        *value = std::string_view(reinterpret_cast<const char*>(start),
                                  static_cast<size_t>(stop - start));
        p_ = stop + 1;
        return true;
      }
    }
    while (p_ != end_ && *p_ != quote) {
      const unsigned char c = *p_;
      if (c == 0) return false;
      if (c < 0x80 && c != '&') {
        if (*was_decoded) decoded->push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      if (!*was_decoded) {
        decoded->assign(reinterpret_cast<const char*>(start), p_ - start);
        *was_decoded = true;
      }
      if (c == '&') {
        if (!AppendEntity(decoded)) return false;
        continue;
      }
      const size_t length = Utf8SequenceLength(p_, end_);
      if (length == 0) return false;
      decoded->append(reinterpret_cast<const char*>(p_), length);
      p_ += length;
    }
    if (p_ == end_) return false;
    if (*was_decoded) {
      *value = *decoded;
    } else {
      *value = std::string_view(reinterpret_cast<const char*>(start), p_ - start);
    }
    ++p_;  // the closing quote
    return true;
  }

  bool AppendEntity(std::string* target) {
    for (const XmlNamedEntity& entity : kXmlNamedEntities) {
      if (static_cast<size_t>(end_ - p_) >= entity.size &&
          std::memcmp(p_, entity.text, entity.size) == 0) {
        target->push_back(entity.character);
        p_ += entity.size;
        return true;
      }
    }
    return false;
  }

  // The declaration as the policy and local files write it: version, encoding and standalone
  // with plain ASCII values, then "?>".
  bool ReadDeclaration() {
    p_ += 5;
    for (;;) {
      const unsigned char* before = p_;
      SkipBlanks();
      if (StartsWith("?>")) {
        p_ += 2;
        return true;
      }
      if (p_ == before) return false;
      std::string_view name;
      if (!ReadName(&name)) return false;
      if (name != "version" && name != "encoding" && name != "standalone") return false;
      SkipBlanks();
      if (p_ == end_ || *p_ != '=') return false;
      ++p_;
      SkipBlanks();
      if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
      const unsigned char quote = *p_++;
      while (p_ != end_ && *p_ != quote) {
        if (*p_ < 0x20 || *p_ >= 0x7F || *p_ == '&' || *p_ == '>') return false;
        ++p_;
      }
      if (p_ == end_) return false;
      ++p_;
    }
  }

  // `p_` at the '<' of a start tag whose name starts right after it.
  bool ReadElement() {
    if (++depth_ > kMaxXmlNesting) return false;
    ++p_;
    std::string_view name;
    if (!ReadName(&name)) return false;
    const size_t first = attributes_.size();
    names_.Clear();
    bool empty = false;
    for (;;) {
      const unsigned char* before = p_;
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ == '/') {
        if (++p_ == end_ || *p_ != '>') return false;
        ++p_;
        empty = true;
        break;
      }
      if (*p_ == '>') {
        ++p_;
        break;
      }
      if (p_ == before) return false;  // TinyXML also takes attributes run together
      if (!ReadAttribute(first)) return false;
    }
    // Values decoded into `decoded_` are pointed to once their strings no longer move.
    for (size_t i = first; i < attributes_.size(); ++i) {
      if (decoded_index_[i] != kNotDecoded) attributes_[i].value = decoded_[decoded_index_[i]];
    }
    decoded_used_ = 0;
    if (first == 0) {
      // The tag's attributes are all there is: handed out as they stand.
      handler_->StartElement(name, attributes_);
    } else {
      tag_attributes_.assign(attributes_.begin() + static_cast<std::ptrdiff_t>(first),
                             attributes_.end());
      handler_->StartElement(name, tag_attributes_);
    }
    attributes_.resize(first);
    decoded_index_.resize(first);
    if (!empty && !ReadContent(name)) return false;
    handler_->EndElement();
    --depth_;
    return true;
  }

  bool ReadAttribute(size_t first) {
    // More than any element may have: left to ParseXmlText, which refuses it.
    if (attributes_.size() - first == kMaxXmlAttributes) return false;
    XmlSubsetAttribute attribute;
    if (!ReadName(&attribute.name)) return false;
    SkipBlanks();
    if (p_ == end_ || *p_ != '=') return false;
    ++p_;
    SkipBlanks();
    if (decoded_used_ == decoded_.size()) decoded_.emplace_back();
    std::string& decoded = decoded_[decoded_used_];
    decoded.clear();
    bool was_decoded = false;
    if (!ReadQuotedValue(&decoded, &was_decoded, &attribute.value)) return false;
    attributes_.push_back(attribute);
    // TinyXML refuses a second attribute of the same name.
    if (!names_.Add(attributes_, first, attributes_.size() - 1)) return false;
    decoded_index_.push_back(was_decoded ? decoded_used_++ : kNotDecoded);
    return true;
  }

  // The content of an element up to and with its end tag.
  bool ReadContent(std::string_view name) {
    for (;;) {
      SkipBlanks();
      if (p_ == end_) return false;
      if (*p_ != '<') {
        if (!ReadText()) return false;
        continue;
      }
      if (StartsWith("</")) {
        p_ += 2;
        if (static_cast<size_t>(end_ - p_) < name.size() ||
            std::memcmp(p_, name.data(), name.size()) != 0) {
          return false;
        }
        p_ += name.size();
        SkipBlanks();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
      }
      if (StartsWith("<!--")) {
        if (!SkipComment()) return false;
        continue;
      }
      if (end_ - p_ < 2 || !IsNameStart(p_[1])) return false;
      if (!ReadElement()) return false;
    }
  }

  // Text up to the next '<', as TinyXML condenses it: each run of white space one blank, none
  // at either end.
  bool ReadText() {
    text_.clear();
    bool blank_pending = false;
    while (p_ != end_ && *p_ != '<') {
      const unsigned char c = *p_;
      if (IsBlank(c)) {
        blank_pending = true;
        ++p_;
        continue;
      }
      if (c == 0 || c == '\v' || c == '\f') return false;
      if (blank_pending) {
        text_.push_back(' ');
        blank_pending = false;
      }
      if (c == '&') {
        if (!AppendEntity(&text_)) return false;
        continue;
      }
      if (c < 0x80) {
        text_.push_back(static_cast<char>(c));
        ++p_;
        continue;
      }
      const size_t length = Utf8SequenceLength(p_, end_);
      // TinyXML passes over byte-order marks and U+FFFE, U+FFFF where it skips white space.
      if (length == 0 || (length == 3 && c == 0xEF && (p_[1] == 0xBB || p_[1] == 0xBF))) {
        return false;
      }
      text_.append(reinterpret_cast<const char*>(p_), length);
      p_ += length;
    }
    if (p_ == end_) return false;
    handler_->Text(text_);
    return true;
  }

  static constexpr size_t kNotDecoded = static_cast<size_t>(-1);

  const unsigned char* p_;
  const unsigned char* const end_;
  XmlSubsetHandler* const handler_;
  size_t depth_ = 0;
  TagNames names_;
  // The attributes of the tags being read (an open tag's own from `first` on), the values
  // decoded for them, and the attributes handed out for one tag.
  std::vector<XmlSubsetAttribute> attributes_;
  std::vector<size_t> decoded_index_;
  std::vector<std::string> decoded_;
  size_t decoded_used_ = 0;
  std::vector<XmlSubsetAttribute> tag_attributes_;
  std::string text_;
};

}  // namespace

bool ReadXmlSubset(const char* text, size_t size, XmlSubsetHandler* handler) {
  Reader reader(text, size, handler);
  return reader.ReadDocument();
}
