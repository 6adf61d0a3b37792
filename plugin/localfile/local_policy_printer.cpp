#include "plugin/localfile/local_policy_printer.h"

#include <string>

#include "common/text_convert.h"
#include "common/xml_escape.h"
#include "plugin/localfile/local_policy_names.h"

namespace {

constexpr char kIndent[] = "    ";

// ` name="value"`, or in single quotes when the value holds a double one, as TinyXML's
// attribute prints itself.
void AppendAttribute(const char* name, const std::string& utf8_value, std::string* out) {
  const char quote = utf8_value.find('"') == std::string::npos ? '"' : '\'';
  *out += ' ';
  *out += name;
  *out += '=';
  *out += quote;
  AppendXmlEscaped(utf8_value, out);
  *out += quote;
}

// The value in UTF-8: ASCII as it is, anything else as the platform converts it. UTF-8
// directly rather than through the ANSI code page: a character that the code page lacks would
// reach the file as its default character, and the policy read back would differ from the
// delivered one at every delivery. For text that the code page holds, both give the same bytes.
void ToUtf8(const WideString& value, std::string* utf8) {
  for (const WCHAR unit : value) {
    if (unit >= 0x80) {
      *utf8 = WideToUtf8(value);
      return;
    }
  }
  utf8->assign(value.begin(), value.end());
}

class Printer {
 public:
  explicit Printer(const TextPieceSink& sink) : sink_(sink) { out_.reserve(kTextPieceBytes * 2); }

  std::string& out() { return out_; }
  // Hands the text so far to the sink once a piece is full.
  bool FlushFullPiece() { return out_.size() < kTextPieceBytes || Flush(); }
  // Hands the rest of the text to the sink.
  bool Flush() {
    if (out_.empty()) return true;
    if (!sink_(out_.data(), out_.size())) return false;
    out_.clear();
    return true;
  }

  template <typename Item>
  bool PrintItem(int list_index, const ItemList<Item>& list) {
    out_ += kIndent;
    out_ += '<';
    out_ += kLocalPolicyItemElement;
    // The kind attribute's name and value are ASCII.
    AppendAttribute(WideToUtf8(ListKindAttribute(list_index)).c_str(),
                    WideToUtf8(ListKindText(list_index)), &out_);
    if (list.empty()) {
      out_ += " />\n";
      return FlushFullPiece();
    }
    out_ += ">\n";
    const RecordLayout& layout = Item::Layout();
    for (const auto& record : list) {
      out_ += kIndent;
      out_ += kIndent;
      out_ += '<';
      out_ += kLocalPolicySubItemElement;
      for (size_t i = 0; i < layout.field_count; ++i) {
        const FieldSpec& field = layout.fields[i];
        ToUtf8(FieldOf(record.get(), field).text(), &value_);
        AppendAttribute(field.name, value_, &out_);
      }
      out_ += " />\n";
      if (!FlushFullPiece()) return false;
    }
    out_ += kIndent;
    out_ += "</";
    out_ += kLocalPolicyItemElement;
    out_ += ">\n";
    return FlushFullPiece();
  }

 private:
  const TextPieceSink& sink_;
  std::string out_;
  std::string value_;
};

}  // namespace

bool PrintPolicyText(const PolicyLists& lists, const TextPieceSink& sink) {
  Printer printer(sink);
  std::string& out = printer.out();
  out += LocalPolicyXmlDeclaration();
  out += "\n<";
  out += kLocalPolicyRootElement;
  out += ">\n";
  bool printed = true;
  ForEachList(lists, [&](int index, const auto& list) {
    if (printed) printed = printer.PrintItem(index, list);
  });
  if (!printed) return false;
  out += "</";
  out += kLocalPolicyRootElement;
  out += ">\n";
  return printer.Flush();
}
