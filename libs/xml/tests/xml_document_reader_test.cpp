/*
 * Tests reading a whole XML document into a tree of elements, and the helpers that work on such a
 * tree. Two table-driven suites feed inputs to read_xml_document: one compares the result with a
 * hand-built tree, the other compares the error's kind and exact text. The builder functions let a
 * table row be a single expression. Plain tests then cover the document type scan on its own, a
 * tree 100000 levels deep, and the lookups of names, attributes, text and descendants.
 */
#include "xml/xml_document_reader.hpp"

#include "xml/xml_descendants.hpp"
#include "xml/xml_tree_writer.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace varnosta::xml {
namespace {

using namespace std::string_literals;

// Starts from the default options and applies one change, so a table row can set a limit inside an
// expression. The parameter is a plain function pointer, so a lambda passed here must not capture.
XmlReadOptions with(void (*change)(XmlReadOptions&)) {
  XmlReadOptions o;
  change(o);
  return o;
}

// GoogleTest wants letters, digits and underscores in parameterised test names, and the names in
// one suite must differ. Two labels that differ only in punctuation would collide. The cast keeps
// negative char values away from isalnum, which is undefined for them.
std::string label_name(const std::string& label) {
  std::string name;
  for (char ch : label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

// Writes each code unit low byte first. A character above U+FFFF is already two units in a
// char16_t string, so no pairing is done here: U+1F600 is D83D DE00 and comes out as the bytes 3D
// D8 00 DE.
std::string utf16le(std::u16string_view s, bool bom) {
  std::string out = bom ? "\xFF\xFE" : "";
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::string utf16be(std::u16string_view s, bool bom) {
  std::string out = bom ? "\xFE\xFF" : "";
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(static_cast<char>(u & 0xFF));
  }
  return out;
}

XmlElement el(std::string name, std::vector<XmlAttribute> attributes = {},
              std::vector<XmlNode> children = {}) {
  return XmlElement(std::move(name), std::move(attributes), std::move(children));
}

XmlNode text(std::string t) { return XmlNode(XmlText{std::move(t)}); }

struct TreeCase {
  std::string label;
  std::string input;
  XmlElement expected;
  XmlReadOptions options = {};
};

class XmlDocumentTree : public testing::TestWithParam<TreeCase> {};

TEST_P(XmlDocumentTree, Reads) {
  XmlResult<XmlElement> tree = read_xml_document(GetParam().input, GetParam().options);
  // The test stops here on an error, since the line below needs a tree to dereference.
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  EXPECT_EQ(*tree, GetParam().expected) << write_xml_tree(*tree);
}

// Character data that no element separates becomes one text node: references, comments,
// instructions and CDATA do not split it. White space is kept between elements but dropped outside
// the root. In the surrogate rows the s suffix keeps the zero bytes in the string; 00 D8 and 00 DC
// are lone halves, and each is read as U+FFFD, which is EF BF BD in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Trees, XmlDocumentTree,
    testing::Values(
        TreeCase{"elements attributes and text",
                 "<?xml version=\"1.0\"?>\n<r a=\"1\" a=\"2\"><b x='y'>t</b> <c/></r>\n",
                 el("r", {{"a", "1"}, {"a", "2"}},
                    {el("b", {{"x", "y"}}, {text("t")}), text(" "), el("c")})},
        TreeCase{"dropped undefined entity joins the text", "<a>x&foo;y</a>",
                 el("a", {}, {text("xy")})},
        TreeCase{"text reference text is one node", "<a>x &amp; y</a>",
                 el("a", {}, {text("x & y")})},
        TreeCase{"comment and cdata merge into the text",
                 "<a>one<!-- c -->two<![CDATA[<three>]]><?p i?>four</a>",
                 el("a", {}, {text("onetwo<three>four")})},
        TreeCase{"white space between elements kept", "<a>\n  <b/>\r\n</a>",
                 el("a", {}, {text("\n  "), el("b"), text("\n")})},
        TreeCase{"empty cdata gives an empty text", "<a><b/><![CDATA[]]></a>",
                 el("a", {}, {el("b"), text("")})},
        TreeCase{"comments and white space around the root",
                 " <!-- c --> <?p?>\n<r/>\n<!-- d -->\n", el("r")},
        TreeCase{"utf-8 byte-order mark, and a second one", "\xEF\xBB\xBF\xEF\xBB\xBF<a/>",
                 el("a")},
        TreeCase{"doctype inside a comment is none", "<a><!-- <!DOCTYPE a> --></a>", el("a")},
        TreeCase{"doctype inside an attribute value is none", "<a x=\"<!DOCTYPE a>\"/>",
                 el("a", {{"x", "<!DOCTYPE a>"}})},
        TreeCase{"doctype inside cdata is none", "<a><![CDATA[<!DOCTYPE a>]]></a>",
                 el("a", {}, {text("<!DOCTYPE a>")})},
        TreeCase{"utf-16 little-endian with mark",
                 utf16le(u"<r a=\"\u00E9\">\U0001F600<b/></r>", true),
                 el("r", {{"a", "\xC3\xA9"}}, {text("\xF0\x9F\x98\x80"), el("b")})},
        TreeCase{"utf-16 little-endian without mark",
                 utf16le(u"<r a=\"\u00E9\">\U0001F600<b/></r>", false),
                 el("r", {{"a", "\xC3\xA9"}}, {text("\xF0\x9F\x98\x80"), el("b")})},
        TreeCase{"utf-16 big-endian with mark",
                 utf16be(u"<r a=\"\u00E9\">\U0001F600<b/></r>", true),
                 el("r", {{"a", "\xC3\xA9"}}, {text("\xF0\x9F\x98\x80"), el("b")})},
        TreeCase{"utf-16 big-endian without mark", utf16be(u"<r>\u20AC</r>", false),
                 el("r", {}, {text("\xE2\x82\xAC")})},
        TreeCase{"utf-16 odd trailing byte ignored", utf16le(u"<r/>", true) + "x", el("r")},
        TreeCase{"utf-16 unpaired surrogates",
                 utf16le(u"<r>", true) + "\x00\xD8" "a\x00" "\x00\xDC"s + utf16le(u"</r>", false),
                 el("r", {}, {text("\xEF\xBF\xBD" "a\xEF\xBF\xBD")})},
        TreeCase{"utf-16 high surrogate before a surrogate pair",
                 utf16le(u"<r>", true) + "\x00\xD8" "\x3D\xD8\x00\xDE"s + utf16le(u"</r>", false),
                 el("r", {}, {text("\xEF\xBF\xBD\xF0\x9F\x98\x80")})},
        TreeCase{"node limit counts the root", "<r><a/></r>", el("r", {}, {el("a")}),
                 with([](XmlReadOptions& o) { o.max_nodes = 2; })},
        TreeCase{"exactly max bytes is read", "<a/>", el("a"),
                 with([](XmlReadOptions& o) { o.max_bytes = 4; })},
        TreeCase{"attribute limit counts after dropped declarations",
                 "<r xmlns=\"u\" xmlns:p=\"v\" a=\"1\"/>", el("r", {{"a", "1"}}),
                 with([](XmlReadOptions& o) {
                   // Of the three attributes two are declarations and are dropped before the
                   // count, so one remains and the limit of 1 holds. The per-element limit
                   // differs: it counts dropped declarations too.
                   o.max_attributes = 1;
                   o.keep_namespace_declarations = false;
                 })}),
    [](const testing::TestParamInfo<TreeCase>& param_info) {
      return label_name(param_info.param.label);
    });

// One input that must be refused. The text is compared in full, so a change of wording, offset or
// limit in a message fails the row.
struct FailCase {
  std::string label;
  std::string input;
  XmlErrorKind kind;
  std::string text;
  XmlReadOptions options = {};
};

class XmlDocumentError : public testing::TestWithParam<FailCase> {};

TEST_P(XmlDocumentError, Fails) {
  XmlResult<XmlElement> tree = read_xml_document(GetParam().input, GetParam().options);
  ASSERT_FALSE(tree.has_value());
  EXPECT_EQ(tree.error().kind, GetParam().kind);
  EXPECT_EQ(tree.error().text(), GetParam().text);
}

// The rows fix the order of the checks: size first, then the scan for a document type, then the
// events. So a stray end tag before a document type is not what gets reported. Offsets count UTF-8
// bytes after any byte-order mark: in the UTF-16 row <a> takes 3 bytes, the accented letter 2 and
// </a> 4, which puts the second root at 9. The node limit counts the root and text nodes, and the
// attribute limit adds up over the document, here 1 + 2 against 2.
INSTANTIATE_TEST_SUITE_P(
    Errors, XmlDocumentError,
    testing::Values(
        FailCase{"empty input", "", XmlErrorKind::NoRoot, "the XML has no root element"},
        FailCase{"white space only", " \r\n\t", XmlErrorKind::NoRoot,
                 "the XML has no root element"},
        FailCase{"comments and instructions only", "<?xml version=\"1.0\"?><!-- c --><?p x?>",
                 XmlErrorKind::NoRoot, "the XML has no root element"},
        FailCase{"one byte over max bytes", "<ab/>", XmlErrorKind::TooLarge,
                 "the XML is larger than 4 bytes", with([](XmlReadOptions& o) { o.max_bytes = 4; })},
        FailCase{"too large before anything else", "<!DOCTYPE a><", XmlErrorKind::TooLarge,
                 "the XML is larger than 4 bytes", with([](XmlReadOptions& o) { o.max_bytes = 4; })},
        FailCase{"node limit", "<r><a/><b/></r>", XmlErrorKind::TooManyNodes,
                 "the XML holds more than 2 nodes",
                 with([](XmlReadOptions& o) { o.max_nodes = 2; })},
        FailCase{"text nodes count", "<r>x<a/></r>", XmlErrorKind::TooManyNodes,
                 "the XML holds more than 2 nodes",
                 with([](XmlReadOptions& o) { o.max_nodes = 2; })},
        FailCase{"element limit", "<r><a/></r>", XmlErrorKind::TooManyElements,
                 "the XML holds more than 1 elements",
                 with([](XmlReadOptions& o) { o.max_elements = 1; })},
        FailCase{"attribute limit", "<r a=\"1\"><b c=\"2\" d=\"3\"/></r>",
                 XmlErrorKind::TooManyAttributes, "the XML holds more than 2 attributes",
                 with([](XmlReadOptions& o) { o.max_attributes = 2; })},
        FailCase{"doctype before malformed markup", "</x><!DOCTYPE a>", XmlErrorKind::DocumentType,
                 "the XML has a document type declaration, which is not accepted"},
        FailCase{"doctype after the root", "<a/><!DOCTYPE\ta>", XmlErrorKind::DocumentType,
                 "the XML has a document type declaration, which is not accepted"},
        FailCase{"lower-case doctype refused by the event reader", "<!doctype a><a/>",
                 XmlErrorKind::DocumentType,
                 "the XML has a document type declaration, which is not accepted"},
        FailCase{"doctype without white space is left to the event reader", "<!DOCTYPE>",
                 XmlErrorKind::Malformed,
                 "malformed XML at byte 0: ill-formed document: `<!DOCTYPE>` declaration does not "
                 "contain a name of a document type"},
        FailCase{"what follows the root is checked", "<a/><b/>", XmlErrorKind::Malformed,
                 "malformed XML at byte 4: more than one root element"},
        FailCase{"offsets after the byte-order mark", "\xEF\xBB\xBF<a>\xFF</a>",
                 XmlErrorKind::InvalidUtf8, "the XML is not valid UTF-8 at byte 3"},
        FailCase{"utf-16 offsets count converted bytes", utf16le(u"<a>\u00E9</a><b/>", false),
                 XmlErrorKind::Malformed, "malformed XML at byte 9: more than one root element"},
        FailCase{"utf-16 doctype refused by the event reader",
                 utf16le(u"<!DOCTYPE a><a/>", true), XmlErrorKind::DocumentType,
                 "the XML has a document type declaration, which is not accepted"},
        // The scan passes over the quoted "?>", the event reader does not.
        FailCase{"doctype in a quoted string of a processing instruction",
                 "<?p '?><!DOCTYPE a>'?><a/>", XmlErrorKind::DocumentType,
                 "the XML has a document type declaration, which is not accepted"},
        FailCase{"undefined entity fails", "<a>&nbsp;</a>", XmlErrorKind::UndefinedEntity,
                 "the entity `&nbsp;` at byte 3 is not defined",
                 XmlReadOptions::for_xmp_metadata()}),
    [](const testing::TestParamInfo<FailCase>& param_info) {
      return label_name(param_info.param.label);
    });

// Calls the scan on its own, since in a whole read the event reader could also refuse the document
// type and hide a miss here.
TEST(XmlDocumentScan, DocumentTypeScan) {
  struct Case {
    std::string input;
    bool found;
  };
  // The scan wants the upper-case word followed by white space, form feed included, and needs no
  // name or closing bracket. Comments, CDATA, and quoted strings in tags and instructions hide the
  // word; an unclosed comment or attribute value hides everything after it. In the last row the
  // dashes that open the comment cannot also close it, so it runs on to the later end mark.
  std::vector<Case> cases = {
      {"<!DOCTYPE a>", true},
      {"<!DOCTYPE\na>", true},
      {"<!DOCTYPE\fa>", true},
      {"<!DOCTYPE ", true},
      {"<!DOCTYPE", false},
      {"<!DOCTYPEa>", false},
      {"<!doctype a>", false},
      {"<!-- <!DOCTYPE a> -->", false},
      {"<!-- x --><!DOCTYPE a>", true},
      {"<!-- unclosed <!DOCTYPE a>", false},
      {"<![CDATA[<!DOCTYPE a>]]>", false},
      {"<![CDATA[x]]><!DOCTYPE a>", true},
      {"<?p \"?>\" <!DOCTYPE a> ?>", false},
      {"<?p \"?>\" ?><!DOCTYPE a>", true},
      {"<a b='>'><!DOCTYPE a>", true},
      {"<a b='><!DOCTYPE a>'>", false},
      {"<a b='><!DOCTYPE a>", false},
      {"text > <!DOCTYPE a>", true},
      {"<!--><!DOCTYPE a>-->", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xml_has_document_type_for_testing(c.input), c.found) << c.input;
  }
}

// Reads, copies, compares, writes, walks and destroys a tree 100000 levels deep. A step that
// called itself once per level could exhaust the stack here, so tree code has to loop instead.
TEST(XmlDocument, DeepTreesNeedNoRecursion) {
  const std::size_t depth = 100000;
  std::string doc;
  for (std::size_t i = 0; i < depth; ++i) doc += "<e>";
  doc += "x";
  for (std::size_t i = 0; i < depth; ++i) doc += "</e>";
  XmlReadOptions o;
  // A depth limit below 100000 would end the read with an error before the tree is built.
  o.max_depth = xml_no_limit;
  XmlResult<XmlElement> tree = read_xml_document(doc, o);
  ASSERT_TRUE(tree.has_value()) << tree.error().text();
  XmlElement copy = *tree;
  EXPECT_EQ(copy, *tree);
  EXPECT_EQ(write_xml_tree(copy), doc);
  std::size_t count = 0;
  for (const XmlElement& e : xml_descendants(*tree)) {
    (void)e;
    ++count;
  }
  // The walk leaves out the element it starts from, so 100000 elements give 99999.
  EXPECT_EQ(count, depth - 1);
  // The deep copy is gone by the end of this statement, which exercises destruction while the test
  // can still check the result.
  copy = XmlElement("other");
  EXPECT_EQ(copy, XmlElement("other"));
}

TEST(XmlElementHelpers, Names) {
  // With more than one colon the local name starts after the last and the prefix ends at the
  // first, so the b of a:b:c is in neither.
  EXPECT_EQ(xml_local_name("a:b:c"), "c");
  EXPECT_EQ(xml_name_prefix("a:b:c"), "a");
  EXPECT_EQ(xml_local_name("plain"), "plain");
  EXPECT_EQ(xml_name_prefix("plain"), "");
  EXPECT_EQ(xml_local_name("p:"), "");
  EXPECT_TRUE(xml_local_name_eq("part", "pdfaid:part"));
  EXPECT_FALSE(xml_local_name_eq("pdfaid", "pdfaid:part"));
  EXPECT_TRUE(is_xmlns_attribute("xmlns"));
  EXPECT_TRUE(is_xmlns_attribute("xmlns:x"));
  EXPECT_FALSE(is_xmlns_attribute("xmlnsx"));
  EXPECT_FALSE(is_xmlns_attribute("xml:lang"));
}

// The reader keeps duplicate attributes, so a lookup has to choose: the first a, with value 1,
// wins over the later 3. Names are compared with case, and a missing one gives nullopt, which
// differs from an empty value.
TEST(XmlElementHelpers, AttributeValueTakesTheFirst) {
  std::vector<XmlAttribute> attributes = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
  EXPECT_EQ(xml_attribute_value(attributes, "a"), "1");
  EXPECT_EQ(xml_attribute_value(attributes, "b"), "2");
  EXPECT_EQ(xml_attribute_value(attributes, "A"), std::nullopt);
}

// Joins the text and CDATA children of the element itself; the text inside c and the comment are
// left out.
TEST(XmlElementHelpers, DirectText) {
  XmlElement e = el("e", {},
                    {text("one "), el("c", {}, {text("inner")}), XmlNode(XmlCData{"two"}),
                     XmlNode(XmlComment{"no"})});
  EXPECT_EQ(xml_direct_text(e), "one two");
  EXPECT_EQ(xml_direct_text(el("e", {}, {text("only")})), "only");
  EXPECT_EQ(xml_direct_text(el("e")), "");
  XmlResult<XmlElement> read = read_xml_document("<e>t1<c>x</c><![CDATA[t2]]></e>", {});
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(xml_direct_text(*read), "t1t2");
}

TEST(XmlElementHelpers, DescendantsInPreOrder) {
  XmlResult<XmlElement> tree =
      read_xml_document("<r>t<a><b/>u<c><d/></c></a><e/>v</r>", XmlReadOptions{});
  ASSERT_TRUE(tree.has_value());
  std::string names;
  // The walk enters an element's children before its next sibling and steps over text nodes,
  // giving a, b, c, d and then e. The root is not part of it.
  XmlDescendants walk = xml_descendants(*tree);
  while (const XmlElement* e = walk.next()) names += e->name;
  EXPECT_EQ(names, "abcde");
  // A finished walk gives null again when asked once more.
  EXPECT_EQ(walk.next(), nullptr);
  names.clear();
  const XmlElement* a = tree->children[1].element();
  ASSERT_NE(a, nullptr);
  // A walk started at a stays within its subtree and must not go on to the sibling e.
  for (const XmlElement& e : xml_descendants(*a)) names += e.name;
  EXPECT_EQ(names, "bcd");
  XmlElement leaf("leaf");
  EXPECT_EQ(xml_descendants(leaf).next(), nullptr);
}

}  // namespace
}  // namespace varnosta::xml
