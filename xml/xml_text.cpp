#include "xml/xml_text.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "platform/ascii_words.h"
#include "platform/utf8_sequence.h"
#include "text/text_convert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Zero bytes after the text, beyond the string's own terminator: TinyXML steps over up to
// three bytes after a lead byte, so whatever it does at the end it meets a zero first.
constexpr size_t kZeroPadding = 4;

constexpr size_t kNone = std::string::npos;

// TinyXML's white space: the C locale's, which the plug-in never changes.
bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A name character as TinyXML's ReadName takes one: every byte from 127 up counts as a letter.
bool IsNameChar(unsigned char c) {
  return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '-' || c == '.' || c == ':';
}

// What makes TinyXML take "<" for the start of an element.
bool StartsElement(unsigned char c) {
  return c >= 127 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The bytes at which the reading of a start tag stops: a value's quote, the '=' of an
// attribute, and the '>' or "/>" that ends the tag.
struct StartTagStops {
  bool stops[256] = {};
  constexpr StartTagStops() {
    stops[static_cast<unsigned char>('"')] = true;
    stops[static_cast<unsigned char>('\'')] = true;
    stops[static_cast<unsigned char>('=')] = true;
    stops[static_cast<unsigned char>('>')] = true;
    stops[static_cast<unsigned char>('/')] = true;
  }
};
constexpr StartTagStops kStartTagStops;

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// TinyXML's parse keeps one encoding: UTF-8 skips the three byte-order-mark-like characters
// as white space, the others do not. A parse that starts without one learns it from the
// first declaration of the document, which the count does not decode: after it, the
// encoding is not known.
enum class StepMode { kUtf8, kBytes, kNotKnown };

class NestingCounter {
 public:
  // The `size` bytes at `text`, which hold no zero byte.
  NestingCounter(const char* text, size_t size, TiXmlEncoding encoding) : s_(text), n_(size) {
    if (encoding == TIXML_ENCODING_UTF8 || StartsWith(0, "\xEF\xBB\xBF")) {
      mode_ = StepMode::kUtf8;
    } else {
      mode_ = StepMode::kBytes;
      learnsEncoding_ = encoding == TIXML_ENCODING_UNKNOWN;
    }
  }

  bool Within(size_t max_depth) { return Scan(max_depth, false); }

  // Reads only up to the end of the root's start tag (or to the end of the text when there is
  // none): RootStartTagEnd and MostAttributes then tell of that tag alone. False only for text
  // before the root that TinyXML would read in more than one way.
  bool ToRootStartTagEnd() { return Scan(1, true); }

  // After Within: just after the start tag of the first element at the document's level,
  // where TinyXML has read the root's name and attributes; kNone when there is none, or when
  // the text ends inside it.
  size_t RootStartTagEnd() const { return rootStartTagEnd_; }

  // After Within: the most attributes that one start tag that it read has, never fewer than
  // TinyXML reads there.
  size_t MostAttributes() const { return mostAttributes_; }

 private:
  bool Scan(size_t max_depth, bool root_only) {
    size_t depth = 0;
    size_t p = 0;
    while (p < n_) {
      const void* const next = std::memchr(s_ + p, '<', n_ - p);
      if (next == nullptr) break;  // text up to the end
      p = static_cast<size_t>(static_cast<const char*>(next) - s_);
      const unsigned char after_bracket = At(p + 1);
      if (StartsElement(after_bracket)) {
        // An element is a level from its "<" on, an empty one too: TinyXML parses each in a
        // call of its own, below its parent's. Nothing else starts with "<" and a letter, so
        // the common case is told first.
        if (depth + 1 > max_depth) return false;
        bool opens = false;
        p = AfterStartTag(p + 1, &opens);
        if (depth == 0 && !rootSeen_) {
          rootSeen_ = true;
          rootStartTagEnd_ = p;
          if (root_only) return true;
        }
        if (opens) ++depth;
      } else if (depth > 0 && after_bracket == '/') {
        // Inside an element TinyXML takes every "</" for the end tag of the open element:
        // it closes it or gives up on the whole text.
        p = After('>', p + 2);
        --depth;
      } else if (StartsWithNoCase(p, "<?xml")) {
        const bool document_level = depth == 0;
        p = AfterDeclaration(p + 5);
        if (ambiguous_) return false;
        if (document_level && learnsEncoding_) {
          learnsEncoding_ = false;
          mode_ = StepMode::kNotKnown;
        }
      } else if (StartsWith(p, "<!--")) {
        p = After("-->", p + 4);
      } else if (StartsWith(p, "<![CDATA[")) {
        p = After("]]>", p + 9);
      } else {
        // A DOCTYPE, a processing instruction, an end tag outside any element, or anything
        // else: TinyXML's "unknown" node, which ends at the first '>'.
        p = After('>', p + 1);
      }
      // kNone: TinyXML meets the end of the text inside markup and gives up there.
    }
    return true;
  }

  unsigned char At(size_t p) const { return p < n_ ? static_cast<unsigned char>(s_[p]) : 0; }

  bool StartsWith(size_t p, const char* prefix) const {
    const size_t length = std::strlen(prefix);
    return p <= n_ && n_ - p >= length && std::memcmp(s_ + p, prefix, length) == 0;
  }

  bool StartsWithNoCase(size_t p, const char* prefix) const {
    for (; *prefix != 0; ++prefix, ++p) {
      if (p >= n_ || LowerAscii(s_[p]) != *prefix) return false;
    }
    return true;
  }

  // Just after the first `c` from `p` on; kNone when there is none.
  size_t After(char c, size_t p) const {
    if (p >= n_) return kNone;
    const void* const found = std::memchr(s_ + p, c, n_ - p);
    return found == nullptr ? kNone : static_cast<size_t>(static_cast<const char*>(found) - s_) + 1;
  }

  size_t After(const char* end, size_t p) const {
    if (p >= n_) return kNone;
    const size_t found = std::string_view(s_, n_).find(end, p);
    return found == std::string_view::npos ? kNone : found + std::strlen(end);
  }

  bool IsByteOrderMarkLike(size_t p) const {
    return StartsWith(p, "\xEF\xBB\xBF") || StartsWith(p, "\xEF\xBF\xBE") ||
           StartsWith(p, "\xEF\xBF\xBF");
  }

  // TinyXML's SkipWhiteSpace. Where the encoding is not known and it would matter, the text
  // is ambiguous.
  size_t SkipSpace(size_t p) {
    while (p < n_) {
      if (IsByteOrderMarkLike(p)) {
        if (mode_ == StepMode::kBytes) return p;
        if (mode_ == StepMode::kNotKnown) {
          ambiguous_ = true;
          return kNone;
        }
        p += 3;
      } else if (IsSpace(At(p))) {
        ++p;
      } else {
        break;
      }
    }
    return p;
  }

  // The start tag's name and attributes, from just after its "<": just after its '>' (with
  // *opens) or its "/>". TinyXML's attribute values are quoted; a quote anywhere else in a
  // tag makes it give up on the text, so every quote can be taken for a value's. Every
  // attribute that TinyXML reads has its '=' outside the quotes: those are counted (an
  // unquoted value, which TinyXML also takes, may hold more of them).
  size_t AfterStartTag(size_t p, bool* opens) {
    *opens = false;
    size_t attributes = 0;
    const auto counted = [this, &attributes](size_t after) {
      if (attributes > mostAttributes_) mostAttributes_ = attributes;
      return after;
    };
    while (p < n_) {
      p = NextTagStop(p);
      if (p >= n_) break;
      const char c = s_[p];
      if (c == '"' || c == '\'') {
        p = AfterQuote(c, p + 1);
        if (p == kNone) return counted(kNone);
      } else if (c == '=') {
        ++attributes;
        ++p;
        // Most values follow their '=' at once: read on without a stop of their own.
        const char quote = At(p) == '"' || At(p) == '\'' ? s_[p] : '\0';
        if (quote != '\0') {
          p = AfterQuote(quote, p + 1);
          if (p == kNone) return counted(kNone);
        }
      } else if (c == '>') {
        *opens = true;
        return counted(p + 1);
      } else if (At(p + 1) == '>') {  // "/>"
        return counted(p + 2);
      } else {
        ++p;
      }
    }
    return counted(kNone);
  }

  // The first stop of a start tag from `p` on (kStartTagStops), or n_: the name, and the
  // blanks and names between the values, are passed over sixteen bytes at a time where the
  // processor has SSE2, else eight, and the last bytes by table. Every byte of a policy's
  // text comes through here or AfterQuote.
  size_t NextTagStop(size_t p) const {
#if defined(__SSE2__)
    const __m128i double_quotes = _mm_set1_epi8('"');
    const __m128i single_quotes = _mm_set1_epi8('\'');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i closers = _mm_set1_epi8('>');
    const __m128i slashes = _mm_set1_epi8('/');
    while (p + 16 <= n_) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p));
      const __m128i quotes =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, double_quotes), _mm_cmpeq_epi8(bytes, single_quotes));
      const __m128i ends =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, closers), _mm_cmpeq_epi8(bytes, slashes));
      const __m128i stops = _mm_or_si128(_mm_or_si128(quotes, ends), _mm_cmpeq_epi8(bytes, equals));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(mask));
      p += 16;
    }
#endif
    while (p + 8 <= n_ && !HasTagStop(Word(p))) p += 8;
    while (p < n_ && !kStartTagStops.stops[static_cast<unsigned char>(s_[p])]) ++p;
    return p;
  }

  // Just after the first `quote` from `p` on; kNone when there is none.
  size_t AfterQuote(char quote, size_t p) const {
#if defined(__SSE2__)
    const __m128i quotes = _mm_set1_epi8(quote);
    while (p + 16 <= n_) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s_ + p));
      const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quotes)));
      if (mask != 0) return p + static_cast<size_t>(__builtin_ctz(mask)) + 1;
      p += 16;
    }
#endif
    while (p + 8 <= n_ && !edr_platform::HasLane(Word(p), quote)) p += 8;
    for (; p < n_; ++p) {
      if (s_[p] == quote) return p + 1;
    }
    return kNone;
  }

  uint64_t Word(size_t p) const { return edr_platform::LoadWord(s_ + p); }
  static bool HasTagStop(uint64_t word) {
    using edr_platform::HasLane;
    return HasLane(word, '"') || HasLane(word, '\'') || HasLane(word, '=') || HasLane(word, '>') ||
           HasLane(word, '/');
  }

  // The rest of a declaration, from just after "<?xml", read as TinyXML reads it: the
  // pseudo-attributes whose names start with version, encoding or standalone (any case)
  // have values, in which a '>' does not end the declaration; anything else is passed over
  // up to a blank or '>'.
  size_t AfterDeclaration(size_t p) {
    while (p < n_) {
      if (s_[p] == '>') return p + 1;
      p = SkipSpace(p);
      if (p == kNone || p >= n_) return kNone;
      if (StartsWithNoCase(p, "version") || StartsWithNoCase(p, "encoding") ||
          StartsWithNoCase(p, "standalone")) {
        p = AfterPseudoAttribute(p);
        if (p == kNone) return kNone;
      } else {
        while (p < n_ && s_[p] != '>' && !IsSpace(At(p))) ++p;
      }
    }
    return kNone;
  }

  // TinyXML's attribute: name, '=', then a quoted value or one up to a blank, '/' or '>'.
  size_t AfterPseudoAttribute(size_t p) {
    while (p < n_ && IsNameChar(At(p))) ++p;
    p = SkipSpace(p);
    if (p == kNone || At(p) != '=') return kNone;
    p = SkipSpace(p + 1);
    if (p == kNone || p >= n_) return kNone;
    const char c = s_[p];
    if (c == '"' || c == '\'') {
      p = After(c, p + 1);
      // TinyXML gives up when the text ends right after the value.
      return p == kNone || p >= n_ ? kNone : p;
    }
    while (p < n_ && !IsSpace(At(p)) && s_[p] != '/' && s_[p] != '>') {
      if (s_[p] == '"' || s_[p] == '\'') return kNone;
      ++p;
    }
    return p;
  }

  const char* const s_;
  const size_t n_;
  StepMode mode_ = StepMode::kBytes;
  bool learnsEncoding_ = false;
  bool ambiguous_ = false;
  bool rootSeen_ = false;
  size_t rootStartTagEnd_ = kNone;
  size_t mostAttributes_ = 0;
};

}  // namespace

bool XmlNestsWithin(const std::string& text, TiXmlEncoding encoding, size_t max_depth) {
  return NestingCounter(text.c_str(), std::strlen(text.c_str()), encoding).Within(max_depth);
}

namespace {

// True when the `size` bytes at `text`, up to the first zero byte among them, are well-formed
// UTF-8: what the platform's conversion through UTF-16 and back gives unchanged. `*end` is
// where that text ends: at the first zero byte, or at `size`. Nothing from `size` on is read.
// A policy is mostly ASCII, and the plug-in checks all of it to read its plcId: the check
// passes over ASCII a word at a time.
bool IsWellFormedUtf8(const char* text, size_t size, size_t* end) {
  const unsigned char* const s = reinterpret_cast<const unsigned char*>(text);
  const size_t length = edr_platform::WellFormedUtf8Length(s, size);
  if (length < size && s[length] != 0) return false;
  *end = length;
  return true;
}

// What the forms of ParseXmlText share: the text made well-formed UTF-8, its nesting counted,
// and TinyXML given all of it. The text is worked on in place: a large policy is not copied
// again on its way to TinyXML.
XmlTextParse ParseSafely(std::string buffer, TiXmlEncoding encoding, TiXmlDocument* document) {
  size_t end = 0;
  if (IsWellFormedUtf8(buffer.data(), buffer.size(), &end)) {
    // Through UTF-16 and back it would come back as it is.
    buffer.resize(end);
  } else {
    // Through UTF-16 and back, as the platform converts: well-formed UTF-8 comes back as it
    // was, each ill-formed sequence as one U+FFFD, and no ASCII byte is touched.
    buffer = WideToUtf8(BytesToWide(buffer, CP_UTF8));
    if (buffer.empty()) throw std::bad_alloc();
    buffer.resize(std::strlen(buffer.c_str()));
  }
  NestingCounter counter(buffer.data(), buffer.size(), encoding);
  if (!counter.Within(kMaxXmlNesting)) return XmlTextParse::kTooDeep;
  if (counter.MostAttributes() > kMaxXmlAttributes) return XmlTextParse::kTooManyAttributes;
  buffer.append(kZeroPadding, '\0');
  document->Parse(buffer.c_str(), nullptr, encoding);
  return XmlTextParse::kParsed;
}

std::string Bytes(const char* text, size_t size) {
  return text == nullptr ? std::string() : std::string(text, size);
}

}  // namespace

XmlTextParse ParseXmlText(const char* text, size_t size, TiXmlEncoding encoding,
                          TiXmlDocument* document) {
  return ParseSafely(Bytes(text, size), encoding, document);
}

XmlTextParse ParseXmlText(std::string&& text, TiXmlEncoding encoding, TiXmlDocument* document) {
  return ParseSafely(std::move(text), encoding, document);
}

XmlTextParse ParseXmlRootStartTag(const char* text, size_t size, TiXmlEncoding encoding,
                                  TiXmlDocument* document) {
  if (text == nullptr) {
    text = "";
    size = 0;
  }
  // Read where the text stands, up to the end of the root's start tag and no further. The
  // reading looks at ASCII bytes alone, and tells every byte from 0x80 up from them alike, as
  // the text made well-formed (each ill-formed sequence one U+FFFD) would have them; so it
  // reads what a reading of that text would.
  NestingCounter counter(text, size, encoding);
  const bool readable = counter.ToRootStartTagEnd();
  const size_t tag_end = counter.RootStartTagEnd();
  const size_t read = tag_end != kNone ? tag_end : size;
  // TinyXML's text ends at its first zero byte: where one stands in what was read, the text
  // up to it is read instead. What follows the root's start tag is never looked at.
  if (const void* const zero = std::memchr(text, 0, read)) {
    return ParseXmlRootStartTag(text, static_cast<size_t>(static_cast<const char*>(zero) - text),
                                encoding, document);
  }
  if (!readable) return XmlTextParse::kTooDeep;
  if (counter.MostAttributes() > kMaxXmlAttributes) return XmlTextParse::kTooManyAttributes;
  if (tag_end == kNone) {
    // No start tag of a root ends in the text: TinyXML is handed all of it, and all of it is
    // counted first.
    NestingCounter whole(text, size, encoding);
    if (!whole.Within(kMaxXmlNesting)) return XmlTextParse::kTooDeep;
    if (whole.MostAttributes() > kMaxXmlAttributes) return XmlTextParse::kTooManyAttributes;
  }
  // The root's start tag ends in an ASCII '>', where no UTF-8 sequence runs on: made
  // well-formed alone, it is what the start of the whole text made well-formed would be.
  size_t well_formed_end = 0;
  std::string buffer;
  if (IsWellFormedUtf8(text, read, &well_formed_end)) {
    buffer.reserve(read + kZeroPadding);
    buffer.assign(text, read);
  } else {
    buffer = WideToUtf8(BytesToWide(std::string(text, read), CP_UTF8));
    if (buffer.empty()) throw std::bad_alloc();
    buffer.resize(std::strlen(buffer.c_str()));
  }
  buffer.append(kZeroPadding, '\0');
  document->Parse(buffer.c_str(), nullptr, encoding);
  return XmlTextParse::kParsed;
}

std::string NormalizeXmlLineBreaks(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
    if (bytes[i] == '\r') {
      text.push_back('\n');
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      text.push_back(bytes[i]);
    }
  }
  return text;
}

void NormalizeXmlLineBreaksInPlace(std::string* text) {
  const size_t size = std::strlen(text->c_str());
  char* const s = &(*text)[0];
  size_t out = 0;
  for (size_t i = 0; i < size; ++i) {
    if (s[i] == '\r') {
      s[out++] = '\n';
      if (s[i + 1] == '\n') ++i;  // the terminator stands after the last byte
    } else {
      s[out++] = s[i];
    }
  }
  text->resize(out);
}
