// The nesting count before TinyXML's recursive parse, and the text TinyXML is handed: counted
// as TinyXML reads the markup, exact for valid XML, never below what TinyXML then builds.
#include "xml/xml_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/policy_doubles.h"
#include "text/text_convert.h"

namespace {

using edr_test::XmlTreeDepth;

// The text as ParseXmlText hands it on: ill-formed UTF-8 as U+FFFD, up to the first zero byte.
std::string WellFormed(const std::string& bytes) {
  const std::string text = WideToUtf8(BytesToWide(bytes, CP_UTF8));
  return text.substr(0, text.find('\0'));
}

// The least bound that the text passes; 1000 for none up to 999.
size_t CountedDepth(const std::string& text, TiXmlEncoding encoding) {
  for (size_t depth = 0; depth < 1000; ++depth) {
    if (XmlNestsWithin(text, encoding, depth)) return depth;
  }
  return 1000;
}

std::string Repeat(const std::string& part, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct DepthCase {
  const char* name;
  std::string text;
  size_t depth;
};
void PrintTo(const DepthCase& c, std::ostream* out) { *out << c.name; }

const DepthCase kDepthCases[] = {
    {"EmptyElement", "<a/>", 1},
    {"OneElement", "<a></a>", 1},
    {"SiblingsDoNotAdd", "<a><b/><c></c><d>t</d></a>", 2},
    {"NoText", "", 0},
    {"EndTagsClose", "<a><b><c></c></b><b><c/></b></a>", 3},
    {"TagsInAComment", "<a><!-- <b><c><d> --></a>", 1},
    {"TagsInCdata", "<a><![CDATA[<b><c>]]></a>", 1},
    {"TagsInQuotedValues", "<a x='<b>' y=\"<c><d>\" z=\"/>\"><e/></a>", 2},
    {"QuoteOfTheOtherKindInAValue", "<a x=\"it's\"><b y='say \"<c>\"'></b></a>", 2},
    {"DeclarationAndDoctype",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a [<!ELEMENT a ANY>]><a><b/></a>", 2},
    {"ProcessingInstructionWithoutTags", "<?pi a > b ?><a><?pi x?><b></b></a>", 2},
    {"EndTagOutsideAnyElement", "</x><a></a>", 1},
    {"UnterminatedStartTag", "<a><b x=\"1", 2},
    // Where TinyXML reads otherwise than XML, TinyXML's reading counts: it ends a processing
    // instruction at its first '>' and parses the tags after it.
    {"TagsAfterTheFirstGreaterThanOfAnInstruction", "<r><?pi <a><b> ?></r>", 2},
    // It takes a '>' in the version's quoted value as part of it, so what looks like the
    // start of a comment there is in the value, and the elements after the declaration count.
    {"GreaterThanInTheVersionValue", "<?xml version=\"a> <!-- \"?><a><b><c></c></b></a> -->", 3},
    // Any other pseudo-attribute ends at the first '>', even inside quotes.
    {"GreaterThanInAnotherPseudoAttribute", "<?xml foo=\"a><b><c>\"?>", 2},
    {"DeclarationPseudoAttributeNamesInAnyCase", "<?XML VERSION='>'?><a/>", 1},
};

class XmlDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(XmlDepthTest, CountsAsTinyXmlReads) {
  for (const TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8}) {
    EXPECT_EQ(CountedDepth(GetParam().text, encoding), GetParam().depth);
    TiXmlDocument document;
    ASSERT_EQ(ParseXmlText(GetParam().text, encoding, &document), XmlTextParse::kParsed);
    EXPECT_LE(XmlTreeDepth(document), GetParam().depth);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, XmlDepthTest, ::testing::ValuesIn(kDepthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlText, TheBoundIsDepth256) {
  const std::string at_bound = Repeat("<e a='1'>", 256) + "text" + Repeat("</e>", 256);
  TiXmlDocument document;
  ASSERT_EQ(ParseXmlText(at_bound, TIXML_ENCODING_UNKNOWN, &document), XmlTextParse::kParsed);
  EXPECT_FALSE(document.Error()) << document.ErrorDesc();
  EXPECT_EQ(XmlTreeDepth(document), 256u);

  const std::string beyond = "<r>" + at_bound + "</r>";
  TiXmlDocument refused;
  EXPECT_EQ(ParseXmlText(beyond, TIXML_ENCODING_UNKNOWN, &refused), XmlTextParse::kTooDeep);
  EXPECT_EQ(refused.FirstChild(), nullptr);
}

// An element's attributes as TinyXML reads them, each with its '=' outside the quotes: more
// than kMaxXmlAttributes on any one element refuse the text, wherever the element stands and
// however its values are written; as many are parsed. An '=' inside a value counts for
// nothing. The root's start tag alone is bound only in its own attributes: the elements after
// it are not parsed.
TEST(XmlText, TheAttributesOfAnElementAreBoundTo34) {
  ASSERT_EQ(kMaxXmlAttributes, 34u);
  const auto attributes = [](size_t count, const std::string& value) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + value;
    return text;
  };
  struct Case {
    std::string text;
    XmlTextParse whole;
    XmlTextParse root_start_tag;
  };
  const XmlTextParse kParsed = XmlTextParse::kParsed;
  const XmlTextParse kRefused = XmlTextParse::kTooManyAttributes;
  const Case cases[] = {
      {"<r" + attributes(34, "=\"1\"") + "/>", kParsed, kParsed},
      {"<r" + attributes(35, "=\"1\"") + "/>", kRefused, kRefused},
      {"<r><i" + attributes(35, " = '1'") + ">t</i></r>", kRefused, kParsed},
      {"<r><i" + attributes(35, "=1") + "/></r>", kRefused, kParsed},
      {"<r" + attributes(35, "=1") + ">" + Repeat("<a>", 300), XmlTextParse::kTooDeep, kRefused},
      {"<!-- <r> --><r" + attributes(35, "='1'") + "/>", kRefused, kRefused},
      {"<r><i" + attributes(34, "=\"a=b\"") + "/><j" + attributes(34, "='=='") + "></j></r>",
       kParsed, kParsed},
      {"<r x='1'><i" + attributes(300000, "=\"1\"") + "/></r>", kRefused, kParsed},
      {"<r" + attributes(300000, "=\"1\"") + "/>", kRefused, kRefused},
      {"<r><!-- <i" + attributes(40, "='1'") + "/> --><![CDATA[" + attributes(40, "='1'") +
           "]]></r>",
       kParsed, kParsed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    TiXmlDocument whole;
    ASSERT_EQ(ParseXmlText(c.text, TIXML_ENCODING_UNKNOWN, &whole), c.whole);
    if (c.whole == kParsed) {
      EXPECT_FALSE(whole.Error()) << whole.ErrorDesc();
    } else {
      EXPECT_EQ(whole.FirstChild(), nullptr);
    }
    TiXmlDocument root;
    EXPECT_EQ(ParseXmlRootStartTag(c.text.data(), c.text.size(), TIXML_ENCODING_UNKNOWN, &root),
              c.root_start_tag);
    TiXmlDocument handed_over;
    EXPECT_EQ(ParseXmlRootStartTag(std::string(c.text), TIXML_ENCODING_UNKNOWN, &handed_over),
              c.root_start_tag);
  }
}

// Text that would take TinyXML's parse past any stack is refused at once; nothing recurses.
TEST(XmlText, DeepTextIsRefusedWithoutParsing) {
  const std::string texts[] = {
      Repeat("<a>", 200000),
      Repeat("<a x='>'>", 100000),
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>" + Repeat("<a><!-- c --><b/>", 100000),
  };
  for (const std::string& text : texts) {
    TiXmlDocument document;
    EXPECT_EQ(ParseXmlText(text, TIXML_ENCODING_UNKNOWN, &document), XmlTextParse::kTooDeep);
  }
}

// TinyXML steps over the two or three bytes after a lead byte, whatever they are: here over
// the "<!" of what would then have been a comment for the count, while TinyXML went on
// into the elements after it. Handed U+FFFD in the lead byte's place, it reads the comment.
TEST(XmlText, ALeadByteCannotHideMarkupFromTheCount) {
  for (const char* lead : {"\xEF", "\xF0", "\xC3", "\xE4\xB8"}) {
    const std::string text = std::string("<r>") + lead + "<!--" + Repeat("<a>", 100000);
    TiXmlDocument document;
    if (ParseXmlText(text, TIXML_ENCODING_UTF8, &document) == XmlTextParse::kParsed) {
      EXPECT_LE(XmlTreeDepth(document), kMaxXmlNesting);
    }
  }
}

// The encoding of a parse that starts without one is learnt from the first declaration;
// after it, a byte-order-mark-like character where TinyXML skips white space would make
// the declaration end in one place or another: refused.
TEST(XmlText, TextReadInTwoWaysIsRefused) {
  const std::string text = "<?xml version=\"1.0\"?><a><?xml \xEF\xBB\xBFversion=\"x>y\"?></a>";
  EXPECT_FALSE(XmlNestsWithin(text, TIXML_ENCODING_UNKNOWN, 100));
  EXPECT_TRUE(XmlNestsWithin(text, TIXML_ENCODING_UTF8, 1));
}

// Values keep every character; only ill-formed UTF-8 changes, to U+FFFD, as its decoding
// gives anyway.
TEST(XmlText, ValuesReachTheDocumentUnchanged) {
  const std::string text =
      "\xEF\xBB\xBF<r a=\"\xE4\xB8\xAD\xF0\x9F\x98\x80&amp;\" b=\"x\xFFy\">t\xC3\xA9</r>";
  TiXmlDocument document;
  ASSERT_EQ(ParseXmlText(text, TIXML_ENCODING_UNKNOWN, &document), XmlTextParse::kParsed);
  const TiXmlElement* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->Attribute("a"), "\xE4\xB8\xAD\xF0\x9F\x98\x80&");
  EXPECT_STREQ(root->Attribute("b"), "x\xEF\xBF\xBDy");
  EXPECT_STREQ(root->GetText(), "t\xC3\xA9");
}

// Long ASCII runs are checked several bytes at a time: a sequence of each kind, at every
// offset across those steps, reaches the document as the conversion through UTF-16 gives it.
TEST(XmlText, ValuesAtEveryOffsetReachTheDocumentAsTheConversionGivesThem) {
  const std::vector<std::string> inserts = {
      "\xC3\xA9",
      "\xE4\xB8\xAD",
      "\xF0\x9F\x98\x80",
      "\xFF",
      "\xC3",
      "\xE4\xB8",
      "\xED\xA0\x80",
      "\xC0\xAF",
      "\xF4\x90\x80\x80",
      std::string(1, '\0'),
      "\x80",
  };
  for (const std::string& insert : inserts) {
    for (size_t offset = 0; offset < 20; ++offset) {
      const std::string value = std::string(offset, 'a') + insert + std::string(19 - offset, 'b');
      const std::string text = "<r v=\"" + value + "\"/>";
      SCOPED_TRACE(::testing::PrintToString(text));
      TiXmlDocument document;
      ASSERT_EQ(ParseXmlText(text, TIXML_ENCODING_UTF8, &document), XmlTextParse::kParsed);
      const std::string expected = WellFormed(text);
      TiXmlDocument from_converted;
      from_converted.Parse((expected + std::string(4, '\0')).c_str(), nullptr, TIXML_ENCODING_UTF8);
      ASSERT_EQ(document.Error(), from_converted.Error());
      if (document.Error()) continue;  // a zero byte cuts the text inside the value
      ASSERT_NE(document.RootElement(), nullptr);
      EXPECT_STREQ(document.RootElement()->Attribute("v"),
                   from_converted.RootElement()->Attribute("v"));
    }
  }
}

TEST(XmlText, LineBreaksAsTinyXmlsLoadFileMakesThem) {
  EXPECT_EQ(NormalizeXmlLineBreaks(std::string("a\r\nb\rc\n\rd\r\r\ne\0f", 14)),
            "a\nb\nc\n\nd\n\ne");
  EXPECT_EQ(NormalizeXmlLineBreaks(""), "");
  EXPECT_EQ(NormalizeXmlLineBreaks("\r"), "\n");
  for (const std::string& bytes : {std::string("a\r\nb\rc\n\rd\r\r\ne\0f", 14), std::string(),
                                   std::string("\r"), std::string("x\r"), std::string("\0\r", 2)}) {
    std::string in_place = bytes;
    NormalizeXmlLineBreaksInPlace(&in_place);
    EXPECT_EQ(in_place, NormalizeXmlLineBreaks(bytes));
  }
}

// Whether handed over or copied, and whether the text is well-formed UTF-8 or not, TinyXML
// gets the text as the platform's conversion through UTF-16 and back makes it.
TEST(XmlText, ValuesReachTinyXmlAsTheRoundTripMakesThem) {
  const std::string values[] = {"plain",
                                "t\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80",
                                "\xC0\xAF overlong",
                                "\xED\xA0\x80 surrogate",
                                "\xF4\x90\x80\x80 above",
                                "\xE4\xB8 cut",
                                "\xFF\xFE bytes",
                                "lead at the end \xE4",
                                std::string("before\0\xFF after", 14)};
  for (const std::string& value : values) {
    const std::string text = "<r a=\"" + value + "\"/>";
    TiXmlDocument copied;
    ASSERT_EQ(ParseXmlText(text, TIXML_ENCODING_UTF8, &copied), XmlTextParse::kParsed);
    TiXmlDocument handed_over;
    ASSERT_EQ(ParseXmlText(std::string(text), TIXML_ENCODING_UTF8, &handed_over),
              XmlTextParse::kParsed);
    const std::string expected = WellFormed(text);
    for (const TiXmlDocument* document : {&copied, &handed_over}) {
      TiXmlPrinter printer;
      document->Accept(&printer);
      TiXmlDocument reference;
      reference.Parse(expected.c_str(), nullptr, TIXML_ENCODING_UTF8);
      TiXmlPrinter reference_printer;
      reference.Accept(&reference_printer);
      EXPECT_EQ(printer.Str(), reference_printer.Str()) << value;
    }
  }
}

// Random well-formed XML (with the liberties TinyXML takes, such as '<' in attribute values),
// with the constructs whose contents must not count: each text counts exactly its depth,
// TinyXML parses it whole to that depth, and a bound one lower refuses it.
class ValidXml {
 public:
  explicit ValidXml(uint32_t seed) : random_(seed) {}

  std::string Document(size_t depth) {
    std::string text = Pick(2) ? "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" : "";
    if (Pick(3) == 0) text += "<!DOCTYPE r SYSTEM \"r.dtd\">\n";
    text += Element(depth, depth);
    if (Pick(2)) text += "<!-- after <x> -->";
    return text;
  }

 private:
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }

  // With `elements` false, nothing that is an element.
  std::string Misc(bool elements) {
    static const char* const kMisc[] = {"<!-- <a><b> -- no > end -->",
                                        "<![CDATA[<a><b></c> ]]>",
                                        "<?pi a > b /> ?>",
                                        "text &amp; &lt;c&gt; &#x4E2D;",
                                        "\xE4\xB8\xAD\xE6\x96\x87",
                                        "\n  ",
                                        "<e/>",
                                        "<e x=\"/>\" y='<b>'/>",
                                        "<e>t</e>"};
    const size_t count = sizeof(kMisc) / sizeof(kMisc[0]);
    return kMisc[Pick(elements ? count : count - 3)];
  }

  std::string StartTag(const std::string& name) {
    static const char* const kAttributes[] = {"", " a=\"1\"", " a='<x>' b=\"'\"", " a=\">\" b='/>'",
                                              " c=\"&quot;<!--\""};
    return "<" + name + kAttributes[Pick(sizeof(kAttributes) / sizeof(kAttributes[0]))] + ">";
  }

  // An element `depth` deep with one chain of children that deep and short side branches.
  std::string Element(size_t depth, size_t budget) {
    const std::string name = depth == budget ? "r" : "e" + std::to_string(depth);
    // Elements below this one's children only where the depth allows them.
    std::string text = StartTag(name) + Misc(depth > 1);
    if (depth > 1) {
      text += Element(depth - 1, budget);
      if (depth > 2 && Pick(4) == 0) text += "<s><t/></s>";
    }
    text += Misc(depth > 1) + "</" + name + ">";
    return text;
  }

  std::mt19937 random_;
};

TEST(XmlText, WellFormedXmlCountsItsOwnDepth) {
  ValidXml generator(20261223);
  for (int round = 0; round < 300; ++round) {
    const size_t depth = 2 + static_cast<size_t>(round) * 254 / 299;  // 2 .. 256
    const std::string text = generator.Document(depth);
    for (const TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8}) {
      ASSERT_TRUE(XmlNestsWithin(text, encoding, depth)) << text;
      ASSERT_FALSE(XmlNestsWithin(text, encoding, depth - 1)) << text;
      TiXmlDocument document;
      ASSERT_EQ(ParseXmlText(text, encoding, &document), XmlTextParse::kParsed);
      ASSERT_FALSE(document.Error()) << document.ErrorDesc() << "\n" << text;
      ASSERT_EQ(XmlTreeDepth(document), depth) << text;
    }
  }
}

// Damaged text of every kind, counted against a small bound: whatever the count lets through,
// TinyXML never builds deeper.
TEST(XmlText, TinyXmlNeverGoesDeeperThanTheCount) {
  ValidXml generator(1223);
  std::mt19937 random(7);
  static const char kSignificant[] = "<>/!?-[]\"'=&x \xEF\xBB\xBF\xC3\x80";
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = generator.Document(6);
    for (int changes = 1 + round % 5; changes > 0 && !text.empty(); --changes) {
      const size_t at = random() % text.size();
      switch (random() % 4) {
        case 0:
          text[at] = kSignificant[random() % (sizeof(kSignificant) - 1)];
          break;
        case 1:
          text.erase(at, 1 + random() % 8);
          break;
        case 2:
          text.insert(at, text.substr(random() % text.size(), 1 + random() % 24));
          break;
        default:
          text.insert(at, 1, kSignificant[random() % (sizeof(kSignificant) - 1)]);
          break;
      }
    }
    for (const TiXmlEncoding encoding : {TIXML_ENCODING_UNKNOWN, TIXML_ENCODING_UTF8}) {
      for (const size_t bound : {size_t{2}, size_t{4}}) {
        TiXmlDocument document;
        if (ParseXmlText(text, encoding, &document) != XmlTextParse::kParsed) continue;
        if (!XmlNestsWithin(WellFormed(text), encoding, bound)) continue;
        ++parsed;
        ASSERT_LE(XmlTreeDepth(document), bound) << text;
      }
    }
  }
  EXPECT_GT(parsed, 1000);
}

// The root's start tag alone gives the root the attributes of a whole parse, whatever comes
// before it or after it, and no content.
TEST(XmlText, TheRootStartTagAloneGivesTheWholeParsesAttributes) {
  const std::string body = "<list WhiteListType=\"0\" state=\"enabled\"><item Name=\"a\"/></list>";
  const std::string cases[] = {
      "<policy plcId=\"p1\">" + body + "</policy>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- x --><!DOCTYPE p>\n"
      "<policy plcId=\"p&amp;1 &#x4e2d;\" a='>'>" +
          body + "</policy>",
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><policy plcId=\"caf\xE9\"/>",
      "<policy plcId=\"first\" plcId=\"second\">" + body + "</policy>",
      "<policy plcId=\"p2\">" + body,                // never closed
      "<policy plcId=\"p3\"><list><item></policy>",  // broken inside
      "<policy plcId=\"p4\"",                        // cut in the start tag
      "text first<policy plcId=\"p5\"/>",            // TinyXML gives up at once
      "<!-- no element at all -->",
      "",
      "<policy plcId=\"ill\xFF-formed \xE4\xB8\">" + body + "</policy>",
      "<policy plcId=\"p6\"><list>\xC3</list></policy>",        // ill-formed after the root's tag
      std::string("<policy plcId=\"p7\">\0<a/></policy>", 33),  // up to the zero byte
      "\xFF\xC3<policy plcId=\"p8\">" + body + "</policy>",     // ill-formed before the root
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    TiXmlDocument whole;
    TiXmlDocument root_only;
    ASSERT_EQ(ParseXmlText(text, TIXML_ENCODING_UNKNOWN, &whole), XmlTextParse::kParsed);
    ASSERT_EQ(ParseXmlRootStartTag(text.data(), text.size(), TIXML_ENCODING_UNKNOWN, &root_only),
              XmlTextParse::kParsed);
    const TiXmlElement* const a = whole.FirstChildElement();
    const TiXmlElement* const b = root_only.FirstChildElement();
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) continue;
    EXPECT_STREQ(a->Value(), b->Value());
    const char* const plcId = a->Attribute("plcId");
    ASSERT_EQ(plcId == nullptr, b->Attribute("plcId") == nullptr);
    if (plcId != nullptr) {
      EXPECT_STREQ(plcId, b->Attribute("plcId"));
    }
    EXPECT_EQ(b->FirstChild(), nullptr);
  }
  // Only the bytes given are read: what follows them in memory is no part of the text.
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const std::string followed = text + "\xE4 x\"><policy plcId=\"after\">";
    TiXmlDocument given;
    TiXmlDocument exact;
    ASSERT_EQ(ParseXmlRootStartTag(followed.data(), text.size(), TIXML_ENCODING_UNKNOWN, &given),
              XmlTextParse::kParsed);
    ASSERT_EQ(ParseXmlRootStartTag(std::string(text), TIXML_ENCODING_UNKNOWN, &exact),
              XmlTextParse::kParsed);
    const TiXmlElement* const a = exact.FirstChildElement();
    const TiXmlElement* const b = given.FirstChildElement();
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a == nullptr) continue;
    const char* const plcId = a->Attribute("plcId");
    ASSERT_EQ(plcId == nullptr, b->Attribute("plcId") == nullptr);
    if (plcId != nullptr) {
      EXPECT_STREQ(plcId, b->Attribute("plcId"));
    }
  }
  // What follows the root's start tag is not parsed, however deep it nests: the root is
  // read from its tag, where the whole parse refuses the text.
  const std::string deep =
      "<policy plcId=\"p\">" + Repeat("<a>", 300) + Repeat("</a>", 300) + "</policy>";
  TiXmlDocument refused;
  EXPECT_EQ(ParseXmlText(deep, TIXML_ENCODING_UNKNOWN, &refused), XmlTextParse::kTooDeep);
  for (const size_t levels : {size_t{255}, size_t{256}, size_t{300}, size_t{100000}}) {
    SCOPED_TRACE(levels);
    // Ill-formed UTF-8 in and after the root's start tag, read as the text made well-formed.
    const std::string ill = "<policy plcId=\"\xE4\">\xC3" + Repeat("<a \xFF='\xE0>'>\xF0", levels) +
                            Repeat("</a>", levels) + "</policy>";
    TiXmlDocument root_only;
    ASSERT_EQ(ParseXmlRootStartTag(ill.data(), ill.size(), TIXML_ENCODING_UNKNOWN, &root_only),
              XmlTextParse::kParsed);
    const TiXmlElement* const root = root_only.FirstChildElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Attribute("plcId"), "\xEF\xBF\xBD");
    EXPECT_EQ(root->FirstChild(), nullptr);
  }
  // Without a root's start tag the text is parsed whole, and bound as a whole parse is.
  for (const std::string& text : {"<!--" + Repeat("<a>", 300) + "-->", std::string("<r a='1'")}) {
    TiXmlDocument whole;
    TiXmlDocument root_only;
    EXPECT_EQ(ParseXmlRootStartTag(text, TIXML_ENCODING_UNKNOWN, &root_only),
              ParseXmlText(text, TIXML_ENCODING_UNKNOWN, &whole));
    EXPECT_EQ(root_only.Error(), whole.Error());
  }
}

}  // namespace
