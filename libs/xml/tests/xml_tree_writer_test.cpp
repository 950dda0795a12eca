/*
 * Pins down what the tree writer produces, first against exact strings, then against the reader
 * and xmllint. write_cases is the shared table: the parameterised test compares the writer's
 * output with its expected strings, and a later test hands those same strings to xmllint, so
 * together they show that the output is well-formed. The round trip at the end draws trees from a
 * fixed seed, writes and reads them, and compares the result with a small model of what reading
 * changes. A new rule for dropping or escaping characters may need the same change in that model.
 */
#include "xml/xml_tree_writer.hpp"

#include "base/utf8.hpp"
#include "xml/xml_document_reader.hpp"
#include "xml_lint.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace varnosta::xml {
namespace {

XmlElement el(std::string name, std::vector<XmlAttribute> attributes = {},
              std::vector<XmlNode> children = {}) {
  return XmlElement(std::move(name), std::move(attributes), std::move(children));
}
XmlNode text(std::string t) { return XmlNode(XmlText{std::move(t)}); }
XmlNode cdata(std::string t) { return XmlNode(XmlCData{std::move(t)}); }
XmlNode comment(std::string t) { return XmlNode(XmlComment{std::move(t)}); }
XmlNode pi(std::string target, std::string content) {
  return XmlNode(XmlProcessingInstruction{std::move(target), std::move(content)});
}

// GoogleTest takes only letters, digits and underscores in a parameter name and wants the names in
// a suite distinct, so two labels must not differ in punctuation alone: "a b" and "a-b" would both
// become "a_b".
std::string label_name(const std::string& label) {
  std::string name;
  for (char ch : label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// An empty expected string means that the writer refuses the whole tree, which happens when the
// root's own name is not an XML name; a bad name further down only drops that node.
struct WriteCase {
  std::string label;
  XmlElement tree;
  std::string expected;
};

// Carriage returns are expected as &#13; because a parser turns a raw one into a line feed; in
// attributes tab and line feed are references too, since a parser would read them as spaces. CDATA
// has no escapes, so "]]>" is split over two sections: "a]]>b" ends the first after "a]]" and
// begins the next with ">b". Comments and instructions have no such way out and are left out whole
// when their content would end them early.
std::vector<WriteCase> write_cases() {
  return {
      {"empty root", el("r"), "<r/>"},
      {"root with only an empty text", el("r", {}, {text("")}), "<r/>"},
      {"root whose children are all left out",
       el("r", {}, {comment("a--b"), pi("XML", "v"), pi("xMl", ""), el("1bad", {}, {text("x")})}),
       "<r/>"},
      {"root name beginning with a digit", el("1r", {}, {text("x")}), ""},
      {"root name empty", el(""), ""},
      {"attribute names that are not names are left out",
       el("r", {{"a b", "1"}, {"ok", "2"}, {"", "3"}, {"-x", "4"}, {"y.z", "5"}}),
       "<r ok=\"2\" y.z=\"5\"/>"},
      {"attributes escaped", el("r", {{"v", "\"<>&'\t\n\r\x01"}}),
       "<r v=\"&quot;&lt;&gt;&amp;'&#9;&#10;&#13;\"/>"},
      {"text escaped", el("r", {}, {text("a\r\nb]]>c&<\x01\xEF\xBF\xBF\"'")}),
       "<r>a&#13;\nb]]&gt;c&amp;&lt;\"'</r>"},
      {"nested with mixed content",
       el("r", {}, {text("t"), el("a", {{"k", "v"}}, {el("b")}), text("u")}),
       "<r>t<a k=\"v\"><b/></a>u</r>"},
      {"element left out with its children", el("r", {}, {el("x y", {}, {el("z")}), el("w")}),
       "<r><w/></r>"},
      {"element whose children are all left out becomes empty",
       el("r", {}, {el("a", {}, {comment("-"), text("")}), text("x")}), "<r><a/>x</r>"},
      {"cdata", el("r", {}, {cdata("<&>")}), "<r><![CDATA[<&>]]></r>"},
      {"empty cdata", el("r", {}, {cdata("")}), "<r><![CDATA[]]></r>"},
      {"cdata holding its end", el("r", {}, {cdata("a]]>b]]>")}),
       "<r><![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]></r>"},
      {"cdata keeps line ends and drops controls", el("r", {}, {cdata("\t\r\n\x01" "x")}),
       "<r><![CDATA[\t\r\nx]]></r>"},
      {"processing instruction", el("r", {}, {pi("t", "a b")}), "<r><?t a b?></r>"},
      {"processing instruction with empty content", el("r", {}, {pi("t", "")}), "<r><?t?></r>"},
      {"processing instruction target xml-like", el("r", {}, {pi("xml-s", "x")}),
       "<r><?xml-s x?></r>"},
      {"processing instruction holding its end", el("r", {}, {pi("t", "a?>b")}), "<r/>"},
      {"processing instruction target not a name", el("r", {}, {pi("t t", "x")}), "<r/>"},
      {"comment", el("r", {}, {comment(" c - d ")}), "<r><!-- c - d --></r>"},
      {"empty comment", el("r", {}, {comment("")}), "<r><!----></r>"},
      {"comment ending with a hyphen", el("r", {}, {comment("c-")}), "<r/>"},
      {"comment holding two hyphens", el("r", {}, {comment("a--b")}), "<r/>"},
      // A dropped character must not join what the markup cannot hold.
      {"cdata end joined by a dropped character", el("r", {}, {cdata("]]\x01>")}),
       "<r><![CDATA[]]]]><![CDATA[>]]></r>"},
      {"comment hyphens joined by a dropped character", el("r", {}, {comment("a-\x02-b")}),
       "<r/>"},
      {"comment ending in a hyphen after a dropped character", el("r", {}, {comment("a-\x02")}),
       "<r/>"},
      {"instruction end joined by a dropped character", el("r", {}, {pi("t", "?\x03>")}),
       "<r/>"},
      {"repeated attribute written once", el("r", {{"a", "1"}, {"b", "2"}, {"a", "3"}}),
       "<r a=\"1\" b=\"2\"/>"},
      {"bad utf-8 becomes replacement characters", el("r", {{"a", "\xFF"}}, {text("\xC3")}),
       "<r a=\"\xEF\xBF\xBD\">\xEF\xBF\xBD</r>"},
      {"non-ascii names",
       el("\xC3\xA9l\xC3\xA9ment", {{"\xE4\xB8\xAD:x\xC2\xB7", "1"}}),
       "<\xC3\xA9l\xC3\xA9ment \xE4\xB8\xAD:x\xC2\xB7=\"1\"/>"},
  };
}

class XmlTreeWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(XmlTreeWrite, Writes) { EXPECT_EQ(write_xml_tree(GetParam().tree), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, XmlTreeWrite, testing::ValuesIn(write_cases()),
                         [](const testing::TestParamInfo<WriteCase>& param_info) {
                           return label_name(param_info.param.label);
                         });

// Lints the expected strings, not fresh output; the parameterised test above ties the two
// together. It asks for ok and not clean because the non-ASCII case uses a name with an undeclared
// prefix, which is well-formed XML but a namespace error.
TEST(XmlTreeWriter, EveryWrittenTreeIsWellFormed) {
  std::vector<std::string> docs;
  for (const WriteCase& c : write_cases()) {
    // A refused tree has no document, and xmllint would fail on an empty file.
    if (!c.expected.empty()) docs.push_back(c.expected);
  }
  xml_lint::Result r = xml_lint::check_all(docs);
  EXPECT_TRUE(r.ok) << r.output;
}

// The index modulo 40 gives a0 to a39 twice and a0 to a19 a third time, 100 attributes in all.
// Reading the output back is itself a check, because a repeated attribute is not well-formed.
TEST(XmlTreeWriter, ManyRepeatedAttributes) {
  XmlElement e("r");
  for (int i = 0; i < 100; ++i) e.attributes.push_back({"a" + std::to_string(i % 40), "v"});
  std::string out = write_xml_tree(e);
  XmlResult<XmlElement> back = read_xml_document(out, {});
  ASSERT_TRUE(back.has_value()) << back.error().text();
  ASSERT_EQ(back->attributes.size(), 40u);
  // The attributes stand in the order of their first appearance. Which value survives is settled
  // by the table's case where a="1" wins over the later a="3".
  for (int i = 0; i < 40; ++i) EXPECT_EQ(back->attributes[i].name, "a" + std::to_string(i));
}

// The tag is appended to what the string already holds and is left without its closing ">", so
// that the caller can end it either way. Children are ignored, and the attribute whose name holds
// a space is left out as in a full write.
TEST(XmlTreeWriter, StartTag) {
  std::string out = "x";
  write_xml_start_tag(out, el("e", {{"a", "<"}, {"b c", "d"}}, {text("ignored")}));
  EXPECT_EQ(out, "x<e a=\"&lt;\"");
}

// Most non-ASCII cases sit at the edges of the ranges that XML allows in names. Several characters
// appear twice, alone and after "a", because a name may continue with characters that cannot begin
// it.
TEST(XmlNames, NameProduction) {
  struct Case {
    std::string name;
    bool ok;
  };
  std::vector<Case> cases = {
      {"a", true}, {"_", true}, {":", true}, {"a:b", true}, {"A-1.b", true},
      {"\xC3\x80", true},            // U+00C0
      {"\xC3\x97", false},           // U+00D7, the multiplication sign
      {"a\xC2\xB7", true},           // U+00B7 as a further character
      {"\xC2\xB7", false},           // but not first
      {"a\xCC\x80", true},           // U+0300
      {"\xCC\x80", false},
      {"\xCD\xBE", false},           // U+037E
      {"\xE2\x80\x8C", true},        // U+200C
      {"a\xE2\x80\xBF", true},       // U+203F
      {"\xE2\x80\xBF", false},
      {"\xE3\x80\x80", false},       // U+3000
      {"\xE3\x80\x81", true},        // U+3001
      {"\xEF\xBF\xBD", true},        // U+FFFD
      {"\xEF\xBF\xBE", false},       // U+FFFE
      {"\xF0\x90\x80\x80", true},    // U+10000
      {"\xF3\xB0\x80\x80", false},   // U+F0000
      {"", false}, {"1a", false}, {"-a", false}, {".a", false}, {"a b", false},
      {"a\xFF", false}, {"a\x01", false}, {"a/", false},
  };
  // U+FFFD is itself a name character, yet "a\xFF" must fail: the check has to notice ill-formed
  // UTF-8 and not judge the replacement character that a lossy decoder would put in its place.
  for (const Case& c : cases) EXPECT_EQ(is_xml_name(c.name), c.ok) << c.name;
  EXPECT_TRUE(is_xml_name_start_char(U'_'));
  EXPECT_FALSE(is_xml_name_start_char(U'-'));
  // The allowed range ends at U+EFFFF, so this is the first code point beyond it.
  EXPECT_FALSE(is_xml_name_start_char(U'\U000F0000'));
}

// A fixed pseudo-random sequence (splitmix64), the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The addition wraps modulo 2^64, which is well defined for unsigned integers.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero, as the remainder would be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // The vector must not be empty and must outlive the returned reference; the pools passed in
  // below are static for the whole run.
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }

 private:
  std::uint64_t state_;
};

std::string utf8(char32_t c) {
  std::string s;
  base::append_utf8(s, c);
  return s;
}

// XML names without colons, so that the documents are namespace-well-formed.
std::string random_name(Random& r) {
  // Neither pool holds an m or an l in either case, so a drawn name can never be the reserved
  // instruction target "xml", and every drawn name is one the writer accepts.
  static const std::vector<char32_t> start = {U'a', U'b', U'Z', U'_', 0xC0, 0xF8, 0x370,
                                              0x37F, 0x200C, 0x2070, 0x3001, 0xF900,
                                              0xFDF0, 0x10000, 0xEFFFF};
  static const std::vector<char32_t> more = {U'-', U'.', U'0', U'9', 0xB7, 0x300, 0x36F,
                                             0x203F, 0x2040, U'x'};
  std::string name = utf8(r.pick(start));
  // Zero to five characters follow the first, each taken from either pool with equal chance.
  std::size_t length = r.below(6);
  for (std::size_t i = 0; i < length; ++i) {
    name += utf8(r.below(2) == 0 ? r.pick(start) : r.pick(more));
  }
  return name;
}

// Text over every kind of character the writers treat apart, including some
// that XML cannot hold.
std::string random_text(Random& r, std::size_t max_length) {
  // 0xD7FF and 0xE000 are the neighbours of the surrogate gap. U+0001, U+001F, U+FFFE and U+FFFF
  // are the ones XML cannot hold; U+007F is allowed and must survive.
  static const std::vector<char32_t> pool = {
      U'a', U'Z', U' ', U'\t', U'\n', U'\r', U'&', U'<', U'>', U'"', U'\'', U']', U'-',
      U'?', U';', U'#', 0xA0, 0xE9, 0x2028, 0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF,
      0x1F600, 0x01, 0x1F, 0x7F, 0xFFFE, 0xFFFF};
  std::string s;
  // The length counts draws, not characters: a piece such as "&amp;" adds five at once, so the
  // text can be longer than max_length.
  std::size_t length = r.below(max_length + 1);
  for (std::size_t i = 0; i < length; ++i) {
    // One draw in eight adds a whole delimiter, since single characters would rarely line up into
    // one.
    if (r.below(8) == 0) {
      static const std::vector<std::string> pieces = {"]]>", "--", "?>", "\r\n", "&amp;", "&#"};
      s += r.pick(pieces);
    } else {
      s += utf8(r.pick(pool));
    }
  }
  return s;
}

// The depth falls by one with each level and a node at depth 0 gets no children, which ends the
// recursion. Of seven equal draws two give elements, two text, and one each CDATA, a comment and
// an instruction.
XmlElement random_tree(Random& r, int depth) {
  XmlElement e(random_name(r));
  std::size_t attributes = r.below(4);
  for (std::size_t i = 0; i < attributes; ++i) {
    // The index at the end keeps the names apart even when random_name repeats itself. The writer
    // would drop a repeated attribute, while the model below copies every one.
    std::string name = random_name(r) + "a" + std::to_string(i);  // distinct names
    e.attributes.push_back({name, random_text(r, 12)});
  }
  std::size_t children = depth > 0 ? r.below(6) : 0;
  for (std::size_t i = 0; i < children; ++i) {
    switch (r.below(7)) {
      case 0:
      case 1: e.children.emplace_back(random_tree(r, depth - 1)); break;
      case 2:
      case 3: e.children.emplace_back(XmlText{random_text(r, 16)}); break;
      case 4: e.children.emplace_back(XmlCData{random_text(r, 16)}); break;
      case 5: e.children.emplace_back(XmlComment{random_text(r, 8)}); break;
      default:
        // Braces evaluate their parts from left to right, so the name is drawn before the text.
        // With call parentheses the order would be up to the compiler, and the same seed could
        // give other trees.
        e.children.emplace_back(XmlProcessingInstruction{random_name(r), random_text(r, 8)});
    }
  }
  return e;
}

// Keeps the characters that XML 1.0 allows by copying their original bytes, not by encoding them
// again. The input is well-formed UTF-8, as random_text builds it from code points; decoding moves
// pos forward, which ends the loop.
std::string xml_chars(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t c = base::decode_utf8_lossy(s, pos);
    if (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
        (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000) {
      out.append(s.substr(start, pos - start));
    }
  }
  return out;
}

// Does what an XML parser does to raw line ends: CR LF becomes one LF and a lone CR becomes LF, so
// "\r\r\n" gives two.
std::string line_ends(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// What reading the written tree must give: comments and processing
// instructions gone, CDATA merged into text (with its line ends
// normalised), characters XML cannot hold dropped, no empty or adjacent
// texts but those that an empty CDATA section makes.
XmlElement expected_after_round_trip(const XmlElement& e) {
  XmlElement out(e.name);
  for (const XmlAttribute& a : e.attributes) out.attributes.push_back({a.name, xml_chars(a.value)});
  // Adds to the last child if that is a text, and otherwise starts a new one. With keep_empty an
  // empty CDATA section leaves an empty text node, which a following text then fills: CDATA "" and
  // text "b" give the single text "b".
  auto append = [&out](std::string s, bool keep_empty) {
    if (!out.children.empty()) {
      if (auto* t = std::get_if<XmlText>(&out.children.back().value)) {
        t->text += s;
        return;
      }
    }
    if (!s.empty() || keep_empty) out.children.emplace_back(XmlText{std::move(s)});
  };
  // Comments and instructions match no branch, so texts on either side of one end up joined: "a",
  // a comment and "b" give "ab".
  for (const XmlNode& child : e.children) {
    if (const XmlElement* c = child.element()) {
      out.children.emplace_back(expected_after_round_trip(*c));
    } else if (const auto* t = std::get_if<XmlText>(&child.value)) {
      // No line-end step here: the writer puts a CR in text as a reference, which the parser does
      // not normalise.
      append(xml_chars(t->text), false);
    } else if (const auto* d = std::get_if<XmlCData>(&child.value)) {
      // Dropping comes first because it can bring a CR and an LF together: "\r\x01\n" is written
      // as "\r\n" and read as one line feed, while the other order would give two.
      append(line_ends(xml_chars(d->text)), true);
    }
  }
  return out;
}

TEST(XmlTreeRoundTrip, ReadingWhatTheWriterWroteGivesTheSameTree) {
  Random r(0x5EED2024);
  std::vector<std::string> docs;
  for (int i = 0; i < 300; ++i) {
    XmlElement tree = random_tree(r, 1 + static_cast<int>(r.below(5)));
    std::string written = write_xml_tree(tree);
    // Empty output would mean a refused root, and random_name gives only valid names.
    ASSERT_FALSE(written.empty());
    XmlReadOptions options = XmlReadOptions::for_xmp_metadata();  // undefined entities fail
    XmlResult<XmlElement> back = read_xml_document(written, options);
    ASSERT_TRUE(back.has_value()) << back.error().text() << "\n" << written;
    EXPECT_EQ(*back, expected_after_round_trip(tree)) << written << "\n" << write_xml_tree(*back);
    // The tree read back is written to text that reads as itself.
    std::string again = write_xml_tree(*back);
    XmlResult<XmlElement> twice = read_xml_document(again, options);
    ASSERT_TRUE(twice.has_value()) << twice.error().text();
    // Compares the texts and not the trees. An empty CDATA section is read as an empty text node,
    // which is then written as nothing, so the second tree may lack a node that the first one has.
    EXPECT_EQ(write_xml_tree(*twice), again);
    docs.push_back(std::move(written));
  }
  // One xmllint run covers all 300 documents. Names without colons make the stricter clean a fair
  // demand here.
  xml_lint::Result lint = xml_lint::check_all(docs);
  EXPECT_TRUE(lint.clean) << lint.output;
}

}  // namespace
}  // namespace varnosta::xml
