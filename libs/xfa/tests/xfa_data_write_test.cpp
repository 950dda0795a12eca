/*
 * Checks the helpers that turn values, names and namespaces into XML text for the form data, and
 * the reader of a widget's on state. Table-driven cases print their input or object number on
 * failure. The namespace checks share one list of bindings, so their order decides which prefixes
 * come out.
 */
#include "xfa/data_write.hpp"

#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::xfa {
namespace {

TEST(XfaDataWrite, Escaping) {
  struct Case {
    std::string in;
    std::string out;
    bool dropped;
  };
  // A carriage return becomes a character reference because an XML parser would fold \r\n into \n.
  // U+007F, U+0085, U+FFFE and U+FFFF vanish and set dropped, while U+00A0 stays. The literal
  // "a\x01" "b" is in two parts since \x01b would be read as one hex escape.
  for (const Case& c : {Case{"a < b & \"c\"\r\nd>", "a &lt; b &amp; &quot;c&quot;&#xD;\nd&gt;", false},
                        Case{"a\x01" "b", "ab", true}, Case{"caf\xC3\xA9 it's\t", "caf\xC3\xA9 it's\t", false},
                        Case{"\x7F\xC2\x85\xEF\xBF\xBE|\xEF\xBF\xBF", "|", true}, Case{"\xC2\xA0", "\xC2\xA0", false},
                        Case{"\x0B\x0C\x1F", "", true}}) {
    const EscapedText e = escape_xml_text(c.in);
    EXPECT_EQ(e.text, c.out) << c.in;
    EXPECT_EQ(e.dropped, c.dropped) << c.in;
  }
  EXPECT_EQ(value_list_xml({"a&b", "", "c"}), "<value>a&amp;b</value><value></value><value>c</value>");
  EXPECT_EQ(value_list_xml({}), "");
  EXPECT_EQ(som_step_texts({{"form1", 0}, {"Row", 3}}), (std::vector<std::string>{"form1[0]", "Row[3]"}));
}

TEST(XfaDataWrite, Names) {
  struct Case {
    const char* in;
    const char* out;
  };
  // An XML name cannot start with a digit or a hyphen, so an underscore goes in front and the old
  // first character stays. The two bytes of the accented letter become one underscore, not two.
  for (const Case c : {Case{"Name", "Name"}, Case{"1st", "_1st"}, Case{"first name", "first_name"}, Case{"", "_"},
                       Case{"caf\xC3\xA9", "caf_"}, Case{"-x", "_-x"}, Case{"_a.b-c", "_a.b-c"}}) {
    EXPECT_EQ(xml_name_from_step(c.in), c.out) << c.in;
  }
  std::vector<XfaNamespaceBinding> bindings;
  // A new URI adds a binding and takes the next number, and urn:a finds n0 again on the third
  // call. A missing URI, the xml namespace and the data namespace add nothing, so the size stays
  // 2.
  EXPECT_EQ(qualified_data_name("xfa", bindings, "urn:a", "x"), "n0:x");
  EXPECT_EQ(qualified_data_name("xfa", bindings, "urn:b", "y"), "n1:y");
  EXPECT_EQ(qualified_data_name("xfa", bindings, "urn:a", "z z"), "n0:z_z");
  EXPECT_EQ(bindings.size(), 2u);
  EXPECT_EQ(qualified_data_name("xfa", bindings, std::nullopt, "v"), "v");
  EXPECT_EQ(qualified_data_name("xfa", bindings, std::string(xml_namespace_uri), "lang"), "xml:lang");
  EXPECT_EQ(qualified_data_name("d", bindings, std::string(xfa_data_namespace), "dataNode"), "d:dataNode");
  EXPECT_EQ(bindings.size(), 2u);

  auto document = parse_xfa_xml("<a xmlns:vnxfa='urn:x'><b xmlns:vnxfa1='urn:y'/><c/></a>", 100);
  ASSERT_TRUE(document);
  const std::size_t b = document->element(document->root)->children[0];
  const std::size_t c = document->element(document->root)->children[1];
  // At c the root's vnxfa is in scope but its sibling's vnxfa1 is not; at b both are taken, so the
  // answer moves on to vnxfa2, or to nothing when the bound is 1.
  EXPECT_EQ(free_namespace_prefix(0, 15, *document, c), "vnxfa1");
  EXPECT_EQ(free_namespace_prefix(0, 15, *document, b), "vnxfa2");
  EXPECT_EQ(free_namespace_prefix(0, 1, *document, b), std::nullopt);
  EXPECT_EQ(free_namespace_prefix(0, 15, *document, document->root), "vnxfa1");
}

TEST(XfaDataWrite, WidgetOnStates) {
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       "<< /AP << /N << /Off 9 0 R /Yes 9 0 R >> >> /VNOn (1) >>",
       "<< /AP << /N << /Off 9 0 R /A#23B 9 0 R >> >> >>", "<< /AP << /N << /Yes 9 0 R /No 9 0 R >> >> >>",
       "<< /AP << /N 9 0 R >> >>", "<< /AP << /N << /Off 9 0 R >> >> /VNOn 5 >>", "[1]",
       "<< /Length 0 >>\nstream\n\nendstream"}));
  const std::vector<std::optional<std::string>> options = {"first", std::nullopt, "third"};
  struct Case {
    std::uint32_t object;
    std::size_t position;
    std::optional<WidgetOnState> state;
  };
  // Object 5 has no Off state and two others, and the one written first wins. Position 3 lies past
  // the three options and gives no option text. Object 8 is an array, so there is no result at
  // all.
  for (const Case& c : {Case{3, 0, WidgetOnState{"1", "Yes", "first"}},
                        Case{4, 1, WidgetOnState{std::nullopt, "A#23B", std::nullopt}},
                        Case{5, 2, WidgetOnState{std::nullopt, "Yes", "third"}},
                        Case{6, 3, WidgetOnState{std::nullopt, std::nullopt, std::nullopt}},
                        Case{7, 0, WidgetOnState{std::nullopt, std::nullopt, "first"}}, Case{8, 0, std::nullopt}}) {
    EXPECT_EQ(read_widget_on_state(document, &options, c.position, pdf::CosObject(pdf::CosObjectId{c.object, 0})),
              c.state)
        << c.object;
  }
  // A key that is not UTF-8 is spelled byte by byte.
  pdf::CosDictionary states;
  pdf::dict_set(states, "Off", pdf::CosObject());
  // The byte FF, the number sign and the space come back as #FF, #23 and #20, and the plain
  // letters stay. The null options pointer means that no option text is looked up.
  pdf::dict_set(states, std::string("\xFF#b c"), pdf::CosObject());
  pdf::CosDictionary ap;
  pdf::dict_set(ap, "N", pdf::CosObject(std::move(states)));
  pdf::CosDictionary widget;
  pdf::dict_set(widget, "AP", pdf::CosObject(std::move(ap)));
  const auto odd = read_widget_on_state(document, nullptr, 0, pdf::CosObject(std::move(widget)));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->on_state, "#FF#23b#20c");
}

}  // namespace
}  // namespace varnosta::xfa
