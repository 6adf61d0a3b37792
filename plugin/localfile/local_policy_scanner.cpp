#include "plugin/localfile/local_policy_scanner.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/utf8_sequence.h"
#include "plugin/localfile/local_policy_names.h"
#include "plugin/localfile/sub_item_fill.h"
#include "text/text_convert.h"
#include "xml/xml_escape.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// The bytes of a name after its first, by table: every attribute name of every record is
// read through it.
struct NameBytes {
  bool name[256] = {};
  constexpr NameBytes() {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      name[byte] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                   (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
    }
  }
};
constexpr NameBytes kNameBytes;
bool IsNameChar(char c) { return kNameBytes.name[static_cast<unsigned char>(c)]; }
// The bytes of a value that stand for their own character: printable ASCII but for the start
// of an entity and the brackets, which the writer escapes. (The value's own quote ends it.)
struct PlainValueBytes {
  bool plain[256] = {};
  constexpr PlainValueBytes() {
    for (int byte = 0x20; byte < 0x80; ++byte)
      plain[byte] = byte != '&' && byte != '<' && byte != '>';
  }
};
constexpr PlainValueBytes kPlainValueBytes;
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

class Scanner {
 public:
  explicit Scanner(const ByteSource& source) : source_(source) {}

  Status Run(PolicyLists* lists, std::vector<LeftOutRecord>* left_out);

 private:
  bool Read(PolicyLists* lists, std::vector<LeftOutRecord>* left_out);
  struct Name {
    const char* text = nullptr;
    size_t size = 0;
    // Asked for every attribute of every record: compared in place rather than by a call. A
    // name holds no zero byte, so the loop stops at the end of a shorter `other`.
    bool Is(const char* other) const {
      for (size_t i = 0; i < size; ++i) {
        if (other[i] != text[i]) return false;
      }
      return other[size] == '\0';
    }
  };

  // The window holds the bytes from p_ to end_ of what the source has given so far. Every tag
  // is read whole from the window: NextTag first makes it hold the tag's closing '>'. A
  // pointer into the window stays good until the next NextTag or Fill.
  bool Refill();
  bool Fill(size_t count) {
    while (static_cast<size_t>(end_ - p_) < count) {
      if (!Refill()) return false;
    }
    return true;
  }
  bool NextTag();
  // True when only whitespace is left of the file.
  bool AtEndOfFile() {
    for (;;) {
      SkipSpace();
      if (p_ != end_) return false;
      if (!Refill()) return !failed_;
    }
  }
  // Skips whitespace; true when there was some.
  bool SkipSpace() {
    const char* const start = p_;
    while (p_ != end_ && IsSpace(*p_)) ++p_;
    return p_ != start;
  }
  bool Take(const char* literal, size_t size) {
    if (static_cast<size_t>(end_ - p_) < size || std::memcmp(p_, literal, size) != 0) return false;
    p_ += size;
    return true;
  }
  bool Take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool Peek(char c) const { return p_ != end_ && *p_ == c; }
  bool TakeName(Name* name) {
    if (p_ == end_ || !IsNameStart(*p_)) return false;
    name->text = p_;
    while (p_ != end_ && IsNameChar(*p_)) ++p_;
    name->size = static_cast<size_t>(p_ - name->text);
    return true;
  }
  bool AtEndTag() const { return Peek('<') && p_ + 1 != end_ && p_[1] == '/'; }
  // "</name>", exactly.
  bool TakeEndTag(const std::string& name) {
    return Take("</", 2) && Take(name.data(), name.size()) && Take('>');
  }
  // Appends the quoted value at p_, decoded, to `value`.
  bool TakeValue(WideRoom* value);
  bool TakeUtf8Character(WCHAR** out);
  void WidenPlainRun(const char* closing, WCHAR** out);
  // After an element's name and attributes: "/>", or ">" and only whitespace up to its end
  // tag.
  bool TakeContentlessEnd(const Name& name) {
    SkipSpace();
    if (Take("/>", 2)) return true;
    if (!Take('>')) return false;
    const std::string kept(name.text, name.size);  // the window may move
    return NextTag() && TakeEndTag(kept);
  }
  int TakeItemStart(std::string* name, bool* empty);
  template <typename Item>
  bool TakeSubItems(const std::string& item_name, int list_index, ItemList<Item>* list,
                    std::vector<LeftOutRecord>* left_out);

  const ByteSource& source_;
  std::string window_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool failed_ = false;
  WideRoom value_;
};

bool Scanner::Refill() {
  if (failed_) return false;
  // What is left unread moves to the front; the window grows only for an element longer than
  // a piece.
  const size_t left = static_cast<size_t>(end_ - p_);
  const size_t offset = left == 0 ? 0 : static_cast<size_t>(p_ - window_.data());
  if (left > 0 && offset > 0) std::memmove(&window_[0], p_, left);
  if (window_.size() < left + kTextPieceBytes) window_.resize(left + kTextPieceBytes);
  size_t read = 0;
  if (!source_(&window_[left], window_.size() - left, &read)) {
    failed_ = true;
    read = 0;
  }
  p_ = window_.data();
  end_ = p_ + left + read;
  return read > 0;
}

bool Scanner::NextTag() {
  for (;;) {
    SkipSpace();
    if (p_ != end_) break;
    if (!Refill()) return false;
  }
  for (size_t searched = 0;;) {
    if (std::memchr(p_ + searched, '>', static_cast<size_t>(end_ - p_) - searched) != nullptr) {
      return true;
    }
    searched = static_cast<size_t>(end_ - p_);
    if (!Refill()) return false;
  }
}

bool Scanner::TakeUtf8Character(WCHAR** out) {
  // Well-formed UTF-8 only, as the platform reads it: what is not, the document reader reads.
  const edr_platform::Utf8Sequence sequence = edr_platform::ReadUtf8Sequence(
      reinterpret_cast<const unsigned char*>(p_), static_cast<size_t>(end_ - p_));
  if (!sequence.complete) return false;
  // Two units only for a sequence of four bytes: never more units than bytes.
  char32_t code_point = sequence.code_point;
  if (code_point < 0x10000) {
    *(*out)++ = static_cast<WCHAR>(code_point);
  } else {
    code_point -= 0x10000;
    *(*out)++ = static_cast<WCHAR>(0xD800 + (code_point >> 10));
    *(*out)++ = static_cast<WCHAR>(0xDC00 + (code_point & 0x3FF));
  }
  p_ += sequence.size;
  return true;
}

// Widens the run of bytes from p_ on that stand for their own character, up to `closing`, to
// `*out`: sixteen at a step where the processor has SSE2.
void Scanner::WidenPlainRun(const char* closing, WCHAR** out) {
  WCHAR* to = *out;
#if defined(__SSE2__)
  const __m128i controls = _mm_set1_epi8(0x1F);
  const __m128i ampersands = _mm_set1_epi8('&');
  const __m128i openers = _mm_set1_epi8('<');
  const __m128i closers = _mm_set1_epi8('>');
  const __m128i zero = _mm_setzero_si128();
  while (closing - p_ >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
    // Signed: the bytes from 0x80 up are below 0x1F too.
    const __m128i printable = _mm_cmpgt_epi8(bytes, controls);
    const __m128i escaped =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, ampersands),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, openers), _mm_cmpeq_epi8(bytes, closers)));
    if (_mm_movemask_epi8(_mm_andnot_si128(escaped, printable)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
    p_ += 16;
    to += 16;
  }
#endif
  for (; p_ != closing && kPlainValueBytes.plain[static_cast<unsigned char>(*p_)]; ++p_) {
    *to++ = static_cast<WCHAR>(static_cast<unsigned char>(*p_));
  }
  *out = to;
}

bool Scanner::TakeValue(WideRoom* value) {
  if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
  const char quote = *p_++;
  // The value ends at the next quote of its kind: no character of the plain form holds one.
  const char* const closing =
      static_cast<const char*>(std::memchr(p_, quote, static_cast<size_t>(end_ - p_)));
  if (closing == nullptr) return false;
  // Never more code units than bytes: room for all of them once, after what `value` holds,
  // and the value written straight into it.
  WCHAR* const first = value->Reserve(static_cast<size_t>(closing - p_));
  WCHAR* out = first;
  for (;;) {
    WidenPlainRun(closing, &out);
    if (p_ == closing) {
      ++p_;
      value->Commit(static_cast<size_t>(out - first));
      return true;
    }
    const char c = *p_;
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      if (!TakeUtf8Character(&out)) return false;
      continue;
    }
    // The writer escapes these; a file that holds them raw is not its own.
    if (c != '&') return false;
    bool named = false;
    for (const XmlNamedEntity& entity : kXmlNamedEntities) {
      if (Take(entity.text, entity.size)) {
        *out++ = static_cast<WCHAR>(entity.character);
        named = true;
        break;
      }
    }
    if (named) continue;
    // The writer's form for a control character: "&#x", two hex digits, ";".
    if (end_ - p_ < 6 || std::memcmp(p_, "&#x", 3) != 0 || p_[5] != ';') return false;
    const int high = HexDigit(p_[3]);
    const int low = HexDigit(p_[4]);
    if (high < 0 || low < 0) return false;
    const int code = high * 16 + low;
    if (code == 0 || code >= 0x20) return false;
    *out++ = static_cast<WCHAR>(code);
    p_ += 6;
  }
}

// An item's start tag with its one kind attribute; gives the list index, -1 when the tag is
// not of the plain form.
int Scanner::TakeItemStart(std::string* name, bool* empty) {
  Name element;
  Name attribute;
  if (!NextTag() || !Take('<') || !TakeName(&element) || !SkipSpace() || !TakeName(&attribute) ||
      !Take('=')) {
    return -1;
  }
  value_.clear();
  if (!TakeValue(&value_)) return -1;
  name->assign(element.text, element.size);
  const WideString kind(value_.data(), value_.size());
  int list = -1;
  for (int index = 0; index < kListCount && list < 0; ++index) {
    if (attribute.Is(WideToUtf8(ListKindAttribute(index)).c_str()) && kind == ListKindText(index)) {
      list = index;
    }
  }
  if (list < 0) return -1;
  SkipSpace();
  if (Take("/>", 2)) {
    *empty = true;
  } else if (Take('>')) {
    *empty = false;
  } else {
    return -1;
  }
  return list;
}

template <typename Item>
bool Scanner::TakeSubItems(const std::string& item_name, int list_index, ItemList<Item>* list,
                           std::vector<LeftOutRecord>* left_out) {
  SubItemFill<Item> fill;
  const RecordLayout& layout = fill.layout();
  for (;;) {
    if (!NextTag()) return false;
    if (AtEndTag()) return TakeEndTag(item_name);
    Name name;
    if (!Take('<') || !TakeName(&name)) return false;
    fill.Start();
    while (SkipSpace() && !Peek('/') && !Peek('>')) {
      Name attribute;
      if (!TakeName(&attribute) || !Take('=')) return false;
      const size_t index =
          fill.Find([&attribute](const char* field) { return attribute.Is(field); });
      // An unknown attribute, or one given twice (TinyXML refuses the whole document then).
      if (index == layout.field_count || !fill.MeetOnce(index)) return false;
      // Decoded straight after the record's values so far, as its block will hold them.
      WideRoom& values = fill.Values();
      const size_t start = values.size();
      if (!TakeValue(&values)) return false;
      fill.KeepValue(index, start);
    }
    if (!TakeContentlessEnd(name)) return false;
    size_t length = 0;
    const FieldSpec* const too_long = fill.FirstTooLong(&length);
    if (too_long != nullptr) {
      left_out->push_back(LeftOutRecord{list_index, too_long, length});
    } else {
      list->push_back(fill.Take());
    }
  }
}

Status Scanner::Run(PolicyLists* lists, std::vector<LeftOutRecord>* left_out) {
  bool read = false;
  try {
    read = Read(lists, left_out);
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  }
  if (failed_) return Status::IoError(WIDE("the file cannot be read"));
  return read ? Status::Ok() : Status::Refused(WIDE("the file is not of the plain form"));
}

// True when the whole file was read; false when it is not of the plain form (or the source
// failed, which failed_ tells).
bool Scanner::Read(PolicyLists* lists, std::vector<LeftOutRecord>* left_out) {
  const std::string declaration =
      std::string(kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize) + LocalPolicyXmlDeclaration();
  Name root;
  if (!Fill(declaration.size()) || !Take(declaration.data(), declaration.size()) || !NextTag() ||
      !Take('<') || !TakeName(&root)) {
    return false;
  }
  const std::string root_name(root.text, root.size);
  SkipSpace();
  if (!Take('>')) return false;
  bool any_item = false;
  for (;;) {
    if (!NextTag()) return false;
    if (AtEndTag()) break;
    std::string item;
    bool empty = false;
    const int target = TakeItemStart(&item, &empty);
    if (target < 0) return false;
    any_item = true;
    bool taken = true;
    ForEachList(*lists, [&](int index, auto& list) {
      if (index != target) return;
      EmptyList(list);
      if (!empty) taken = TakeSubItems(item, index, &list, left_out);
    });
    if (!taken) return false;
  }
  if (!any_item || !TakeEndTag(root_name)) return false;
  return AtEndOfFile();
}

}  // namespace

Status ScanLocalPolicy(const ByteSource& source, PolicyLists* lists,
                       std::vector<LeftOutRecord>* left_out) {
  return Scanner(source).Run(lists, left_out);
}

Status ScanLocalPolicy(const std::string& bytes, PolicyLists* lists,
                       std::vector<LeftOutRecord>* left_out, size_t piece_size) {
  size_t handed = 0;
  const ByteSource source = [&](char* buffer, size_t capacity, size_t* size) {
    *size = std::min({piece_size, capacity, bytes.size() - handed});
    std::memcpy(buffer, bytes.data() + handed, *size);
    handed += *size;
    return true;
  };
  return ScanLocalPolicy(source, lists, left_out);
}
