/*
 * Checks the writer that builds a document piece by piece in one output string. Starting an
 * element adds it to a stack of open ones, ending takes the innermost off, and finishing consumes
 * the writer, closes what is still open and gives the text; empty elements and open tags never
 * enter the stack. A table pins the escaping of text and attribute values. The last test sends one
 * difficult string through the different ways to write a value, then has xmllint and the reader
 * judge the result.
 */
#include "xml/xml_writer.hpp"

#include "xml/xml_document_reader.hpp"
#include "xml_lint.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varnosta::xml {
namespace {

const std::string declaration_line =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Finishes the writer, which closes the elements still open, and returns what follows the
// declaration line, so that the tests can state only their own markup.
std::string body_of(XmlWriter&& writer) {
  std::string out = xml_writer_finish(std::move(writer));
  EXPECT_EQ(out.substr(0, declaration_line.size()), declaration_line);
  return out.substr(declaration_line.size());
}

TEST(XmlWriter, NewWriterHoldsOnlyTheDeclarationLine) {
  std::string out = xml_writer_finish(xml_writer_new());
  EXPECT_EQ(out, declaration_line);
  // The literal size also guards the constant itself: an accidental edit to both the writer and
  // declaration_line would still fail here.
  EXPECT_EQ(out.size(), 56u);
}

TEST(XmlWriter, ElementsWithoutAttributes) {
  XmlWriter w = xml_writer_new();
  xml_writer_start_element(w, "a");
  xml_writer_empty_element(w, "b");
  EXPECT_EQ(body_of(std::move(w)), "<a><b/></a>");
}

// The innermost element comes out as <inner></inner> and not <inner/>, because its start tag was
// already complete when finish came to close it.
TEST(XmlWriter, FinishClosesInnermostFirst) {
  XmlWriter w = xml_writer_new();
  xml_writer_start_element(w, "outer", {{"x", "1"}});
  xml_writer_start_element(w, "w:middle");
  xml_writer_start_element(w, "inner");
  EXPECT_EQ(w.open_elements(), 3u);
  EXPECT_EQ(body_of(std::move(w)), "<outer x=\"1\"><w:middle><inner></inner></w:middle></outer>");
}

// The stack goes p, then p r, back to p, p s, p, and empty. The fourth end finds nothing to close,
// and q then becomes a second top-level element: the writer does not insist on a single root.
TEST(XmlWriter, EndElementClosesOneAndKeepsTheRestOpen) {
  XmlWriter w = xml_writer_new();
  xml_writer_start_element(w, "p");
  xml_writer_start_element(w, "r");
  xml_writer_end_element(w);
  xml_writer_start_element(w, "s");
  xml_writer_end_element(w);
  xml_writer_end_element(w);
  xml_writer_end_element(w);  // nothing open: no effect
  xml_writer_start_element(w, "q");
  EXPECT_EQ(body_of(std::move(w)), "<p><r></r><s></s></p><q></q>");
}

// Attributes are accepted as a vector of views and as a vector of owned strings. An empty value is
// still written, as m="".
TEST(XmlWriter, AttributesInTheCallersOrder) {
  XmlWriter w = xml_writer_new();
  std::vector<XmlAttributeView> attrs = {{"z", "1"}, {"a", "2"}, {"m", ""}};
  xml_writer_empty_element(w, "e", attrs);
  std::vector<XmlAttribute> owned = {{"k", "v&"}};
  xml_writer_start_element(w, "f", owned);
  EXPECT_EQ(body_of(std::move(w)), "<e z=\"1\" a=\"2\" m=\"\"/><f k=\"v&amp;\"></f>");
}

TEST(XmlWriter, OpenTagWithTextAndNumbers) {
  XmlWriter w = xml_writer_new();
  xml_writer_start_element(w, "root");
  {
    XmlOpenTag tag = xml_writer_open_tag(w, "n");
    xml_tag_attribute(tag, "count", 42);
    // The ends of both 64-bit ranges: the largest unsigned value does not fit a signed type, and
    // the smallest signed one has no positive counterpart, so neither survives a detour through
    // the other type.
    xml_tag_attribute(tag, "min", std::numeric_limits<std::int64_t>::min());
    xml_tag_attribute(tag, "max", std::numeric_limits<std::uint64_t>::max());
    xml_tag_attribute(tag, "s", "a\"b");
    // Ends the start tag, writes the escaped text and adds the closing tag, so the element is
    // complete without a call to xml_writer_end_element.
    xml_tag_end_with_text(tag, "1 < 2");
  }
  // xml_tag_attribute gives the tag back, which lets the calls be chained. std::uint8_t is a
  // character type on common platforms, and the value must still come out as the digit 7.
  xml_tag_end_empty(xml_tag_attribute(xml_writer_open_tag(w, "m"), "v", std::uint8_t{7}));
  EXPECT_EQ(body_of(std::move(w)),
            "<root><n count=\"42\" min=\"-9223372036854775808\" max=\"18446744073709551615\" "
            "s=\"a&quot;b\">1 &lt; 2</n><m v=\"7\"/></root>");
}

// The caller has to end the tag; as it is not counted among the open elements, finish adds no
// closing tag for it.
TEST(XmlWriter, OpenTagIsNotPushed) {
  XmlWriter w = xml_writer_new();
  XmlOpenTag tag = xml_writer_open_tag(w, "x");
  xml_tag_end_empty(tag);
  EXPECT_EQ(w.open_elements(), 0u);
  EXPECT_EQ(body_of(std::move(w)), "<x/>");
}

struct EscapeCase {
  const char* label;
  std::string input;
  std::string as_text;
  std::string as_attribute;
};

class XmlEscape : public testing::TestWithParam<EscapeCase> {};

// The appending form must keep what the string already holds and otherwise agree with the
// returning one. The attribute escaper gives the value alone, without the quotes around it.
TEST_P(XmlEscape, TextAndAttribute) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(xml_escape_text(c.input), c.as_text);
  std::string appended = "kept";
  xml_escape_text_into(appended, c.input);
  EXPECT_EQ(appended, "kept" + c.as_text);
  std::string attr;
  xml_attribute_escaper(attr, c.input);
  EXPECT_EQ(attr, c.as_attribute);
}

// A hexadecimal escape takes in all the hex digits that follow it, so literals such as "a\x01" "b"
// are split; joined, the b would become part of the escape. The NUL case needs the explicit length
// 3, as the string would otherwise end after the a.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlEscape,
    testing::Values(
        EscapeCase{"plain", "plain text 123", "plain text 123", "plain text 123"},
        EscapeCase{"empty", "", "", ""},
        EscapeCase{"specials", "\"<>&'\t\n", "\"&lt;&gt;&amp;'\t\n",
                   "&quot;&lt;&gt;&amp;'&#9;&#10;"},
        EscapeCase{"crlf", "a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
        EscapeCase{"cdata end", "x]]>y", "x]]&gt;y", "x]]&gt;y"},
        EscapeCase{"controls", "a\x01" "b\xEF\xBF\xBF" "c\x7F" "d", "ab" "c\x7F" "d",
                   "ab" "c\x7F" "d"},
        EscapeCase{"nul", std::string("a\0b", 3), "ab", "ab"},
        EscapeCase{"fffe", "\xEF\xBF\xBE!", "!", "!"},
        EscapeCase{"non-ascii kept", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD",
                   "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        // Bytes that are not UTF-8 cannot be copied into UTF-8 text.
        // An encoded surrogate is three ill-formed bytes.
        EscapeCase{"bad utf8", "a\xFF" "b\xED\xA0\x80" "c",
                   "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c",
                   "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c"}),
    [](const testing::TestParamInfo<EscapeCase>& param_info) {
      std::string name;
      for (char ch : std::string(param_info.param.label)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

TEST(XmlWriter, EverythingWrittenIsWellFormed) {
  std::vector<std::string> docs;
  // A declaration alone is not a document, so a root element is added by hand.
  docs.push_back(xml_writer_finish(xml_writer_new()) + "<r/>");
  XmlWriter w = xml_writer_new();
  xml_writer_start_element(w, "Types", {{"xmlns", "urn:x"}});
  // Holds the markup characters, white space, the ends of CDATA, comments and instructions, two
  // characters XML cannot hold (U+0001 and U+FFFF) and one byte that is not UTF-8.
  std::string nasty = "\"<>&'\t\n\r]]>\x01\xEF\xBF\xBF\xFF--?>";
  xml_writer_empty_element(w, "Default", {{"Extension", nasty}, {"ContentType", "a/b"}});
  xml_writer_start_element(w, "T");
  // Writes straight into the writer's output, so the escaping falls to the caller; the text lands
  // inside T because T's start tag is already complete.
  xml_escape_text_into(w.output(), nasty);
  xml_writer_end_element(w);
  XmlOpenTag tag = xml_writer_open_tag(w, "U");
  xml_tag_attribute(tag, "n", -3);
  xml_tag_attribute(tag, "v", nasty);
  xml_tag_end_with_text(tag, nasty);
  xml_writer_start_element(w, "deep");
  xml_writer_start_element(w, "deeper");
  // Types, deep and deeper are still open and are closed here.
  docs.push_back(xml_writer_finish(std::move(w)));
  xml_lint::Result r = xml_lint::check_all(docs);
  EXPECT_TRUE(r.clean) << r.output;

  // Read back, every value is what was given less what XML cannot hold.
  const std::string kept = "\"<>&'\t\n\r]]>\xEF\xBF\xBD--?>";
  XmlResult<XmlElement> back = read_xml_document(docs[1], XmlReadOptions::for_xmp_metadata());
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->name, "Types");
  // The children are Default, T, U and deep; the count is asserted before they are indexed.
  ASSERT_EQ(back->children.size(), 4u);
  const XmlElement* def = back->children[0].element();
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(xml_attribute_value(def->attributes, "Extension"), kept);
  const XmlElement* t = back->children[1].element();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(xml_direct_text(*t), kept);
  const XmlElement* u = back->children[2].element();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(xml_attribute_value(u->attributes, "n"), "-3");
  EXPECT_EQ(xml_attribute_value(u->attributes, "v"), kept);
  EXPECT_EQ(xml_direct_text(*u), kept);
}

}  // namespace
}  // namespace varnosta::xml
