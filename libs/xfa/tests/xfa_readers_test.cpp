/*
 * Feeds small XML snippets to the readers that turn an XFA template into plain structures, from
 * single measurements up to fields, containers and page sets. The helpers whose names end in _of
 * parse a snippet into a local document and return what the reader made of it, so the tests look
 * at results whose document is already gone. Readers report trouble through a warnings list owned
 * by the caller, which keeps its entries across calls until a test clears it. Depending on the
 * case, bad input falls back to a default, is clamped to a range or is left out, and the expected
 * values pin down which.
 */
#include "../src/template_readers.hpp"
#include "xfa/layout_common.hpp"

#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace varnosta::xfa::detail {
namespace {

// A parse failure is recorded with its error text, and the caller goes on with an empty document.
// ASSERT_TRUE is no choice here, since it returns without a value and so works only in functions
// that return void.
XfaXmlDocument read(std::string_view text) {
  auto d = parse_xfa_xml(text, 2000000);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error());
  return d ? std::move(*d) : XfaXmlDocument{};
}

// Results are in points, and a bare number already counts as points. 10mm gives 10 * 72 / 25.4 =
// 28.346, 1.5 pc gives 1.5 * 12 = 18 and 4px gives 4 * 0.75 = 3. A readable length that is too
// large is clamped, not refused: 2000in would be 144000 and becomes 100000. Exponents,
// hexadecimal, doubled signs and text after the unit are refused.
TEST(XfaMeasurements, Table) {
  struct Case {
    const char* text;
    // No value means that the text must be refused.
    std::optional<double> points;
  };
  const Case cases[] = {
      {"10mm", 28.34645669291339}, {"0.5in", 36}, {"12", 12}, {"1.5 pc", 18}, {"2cm", 56.69291338582677},
      {"4px", 3}, {"+3pt", 3}, {"-2pt", -2}, {" 7 pt ", 7},
      {"3em", std::nullopt}, {"50%", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
      {"1e3", std::nullopt}, {"2000in", 100000}, {"-2000in", -100000}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {"0x10", std::nullopt}, {"++1", std::nullopt}, {"1in2", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto v = parse_measurement(c.text);
    // Ends the test on a mismatch, so c.points is dereferenced below only when it holds a value.
    ASSERT_EQ(v.has_value(), c.points.has_value()) << c.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.points) << c.text;
    }
  }
}

// The scale is clamped to the range 0.01 to 10, so 0.5% (0.005) rises to 0.01 and 5000% (50) drops
// to 10. Zero and negative percentages are refused instead of being raised to the lower bound.
TEST(XfaMeasurements, PercentScale) {
  EXPECT_EQ(parse_percent_scale("150%"), 1.5);
  EXPECT_EQ(parse_percent_scale("100%"), 1.0);
  EXPECT_EQ(parse_percent_scale("0%"), std::nullopt);
  EXPECT_EQ(parse_percent_scale("-5%"), std::nullopt);
  EXPECT_EQ(parse_percent_scale("5000%"), 10.0);
  EXPECT_EQ(parse_percent_scale("0.5%"), 0.01);
}

TEST(XfaBoxes, BordersEdgesAndColours) {
  const XfaXmlDocument d = read(
      "<r><border><edge thickness=\"1\"/><edge thickness=\"2\"/></border>"
      "<border><edge/></border><border><edge thickness=\"-3pt\" stroke=\"dotted\"/></border>"
      "<color value=\"10,20\"/><color value=\" 255 , 128 , 0 \"/>"
      "<fill presence=\"hidden\"><color value=\"0,0,0\"/></fill><fill/>"
      "<border><edge thickness=\"1\"/><edge thickness=\"2\"/><edge thickness=\"3\"/>"
      "<corner radius=\"2\" inverted=\"1\"/></border></r>");
  // k refers into d, and its entries mean something only together with d, so d has to outlive
  // both.
  const auto& k = d.element(d.root)->children;
  const auto two = parse_border(d, k[0]);
  ASSERT_TRUE(two);
  // Missing edges are taken from the opposite side. With two given, edge 2 repeats edge 0 and edge
  // 3 repeats edge 1; with three given, as in the last border, only edge 3 is missing and it takes
  // its 2 from edge 1.
  EXPECT_EQ(two->edges[0].thickness, 1);
  EXPECT_EQ(two->edges[1].thickness, 2);
  EXPECT_EQ(two->edges[2].thickness, 1);
  EXPECT_EQ(two->edges[3].thickness, 2);
  // An edge without a thickness is 0.5 points wide, and a single edge serves all four sides.
  EXPECT_EQ(parse_border(d, k[1])->edges[2].thickness, 0.5);
  const auto neg = parse_border(d, k[2]);
  // A negative thickness becomes 0, but the edge keeps its stroke kind.
  EXPECT_EQ(neg->edges[0].thickness, 0);
  EXPECT_EQ(neg->edges[0].stroke, StrokeKind::Dotted);
  // Two components do not make a colour. With three, blanks around the numbers are ignored and
  // each number is divided by 255.
  EXPECT_EQ(parse_color(d, k[3]), std::nullopt);
  const auto orange = parse_color(d, k[4]);
  ASSERT_TRUE(orange);
  EXPECT_EQ(orange->r, 1);
  EXPECT_NEAR(orange->g, 128.0 / 255.0, 1e-12);
  EXPECT_EQ(orange->b, 0);
  // A hidden fill counts as no fill even though it names a colour, while a fill without a colour
  // is white.
  EXPECT_EQ(parse_fill(d, k[5]), std::nullopt);
  EXPECT_EQ(parse_fill(d, k[6]), (XfaColor{1, 1, 1}));
  const auto three = parse_border(d, k[7]);
  EXPECT_EQ(three->edges[0].thickness, 1);
  EXPECT_EQ(three->edges[1].thickness, 2);
  EXPECT_EQ(three->edges[3].thickness, 2);
  EXPECT_EQ(three->edges[2].thickness, 3);
  // The single corner element is applied to all four corners, together with its inverted flag.
  EXPECT_EQ(three->corners[3].radius, 2);
  EXPECT_TRUE(three->corners[2].inverted);
  EXPECT_EQ(parse_border(d, std::nullopt), std::nullopt);
}

TEST(XfaBoxes, FontsAndParas) {
  const XfaXmlDocument d = read(
      "<r><font underline=\"\" weight=\"bold\" posture=\"normal\" size=\"0\" typeface=\"  \"/>"
      "<font underline=\"0\" size=\"9pt\" fontHorizontalScale=\"150%\"><fill><color value=\"0,0,255\"/></fill></font>"
      "<para hAlign=\"justifyAll\" vAlign=\"middle\" lineHeight=\"-1\" marginLeft=\"-2\"/></r>");
  const auto& k = d.element(d.root)->children;
  const XfaFont a = parse_font(d, k[0]);
  // An underline attribute that is present but empty turns underlining on, while an explicit 0
  // leaves it off.
  EXPECT_EQ(a.underline, 1);
  EXPECT_EQ(a.weight, 1);
  EXPECT_EQ(a.posture, 0);
  // A zero size and a blank typeface are treated as not given, not as values to be used.
  EXPECT_EQ(a.size, std::nullopt);
  EXPECT_EQ(a.typeface, std::nullopt);
  const XfaFont b = parse_font(d, k[1]);
  EXPECT_EQ(b.underline, 0);
  EXPECT_EQ(b.size, 9);
  EXPECT_EQ(b.horizontal_scale, 1.5);
  EXPECT_EQ(b.color, (XfaColor{0, 0, 1}));
  EXPECT_EQ(parse_font(d, std::nullopt), XfaFont{});
  const XfaPara p = parse_para(d, k[2]);
  // justifyAll is folded into plain Justify. A negative line height is dropped, while a negative
  // margin is kept as it is.
  EXPECT_EQ(p.h_align, HAlign::Justify);
  EXPECT_EQ(p.v_align, VAlign::Middle);
  EXPECT_EQ(p.line_height, std::nullopt);
  EXPECT_EQ(p.margin_left, -2);
}

// Wraps the snippet in a value element that also declares the XHTML prefix h, so the inner text
// can use it without a declaration of its own.
TemplateValue value_of(std::string_view inner, Warnings& w) {
  const std::string text = "<value xmlns:h=\"http://www.w3.org/1999/xhtml\">" + std::string(inner) + "</value>";
  const XfaXmlDocument d = read(text);
  return parse_value(d, d.root, w);
}

// The pointer refers into the local value, so the paragraphs are copied out before that value goes
// away. If the reader gives another kind of value, the test is marked as failed and an empty list
// comes back. Warnings are not passed on to the caller.
std::vector<RichParagraph> rich_of(std::string_view body) {
  Warnings w;
  TemplateValue v = value_of("<exData contentType=\"text/html\"><body>" + std::string(body) + "</body></exData>", w);
  auto* rich = std::get_if<std::vector<RichParagraph>>(&v);
  EXPECT_NE(rich, nullptr);
  return rich ? *rich : std::vector<RichParagraph>{};
}

TEST(XfaValues, Kinds) {
  Warnings w;
  // An unknown child is skipped in favour of a known one after it. If there is no known child, the
  // value stays empty and no warning is given.
  EXPECT_EQ(value_of("<other>o</other><text>t</text>", w), TemplateValue(std::string("t")));
  // The integer is kept as the string it was written as and is not converted to a number.
  EXPECT_EQ(value_of("<integer>12</integer>", w), TemplateValue(std::string("12")));
  EXPECT_EQ(value_of("<exData contentType=\"text/plain\">p</exData>", w), TemplateValue(std::string("p")));
  EXPECT_EQ(value_of("<unknown/>", w), TemplateValue());
  const TemplateValue line = value_of("<line slope=\"/\"><edge thickness=\"2\"/></line>", w);
  EXPECT_TRUE(std::get<TemplateLine>(line).rising);
  EXPECT_EQ(std::get<TemplateLine>(line).edge.thickness, 2);
  const TemplateValue rect = value_of("<rectangle><edge thickness=\"3\"/><fill/></rectangle>", w);
  // The rectangle's edge and fill both end up in its border, and the one edge is repeated for the
  // other sides.
  EXPECT_EQ(std::get<TemplateRectangle>(rect).border->edges[1].thickness, 3);
  EXPECT_TRUE(std::get<TemplateRectangle>(rect).border->fill);
  EXPECT_TRUE(w.empty());
}

TEST(XfaValues, RichText) {
  {
    const auto p = rich_of("<p>Hello</p>");
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].runs.size(), 1u);
    EXPECT_EQ(p[0].runs[0].text, "Hello");
  }
  {
    // Text placed straight in the body still forms a paragraph, and a br element starts the next
    // one. Joining them puts a line break between the two and none at the end.
    const auto p = rich_of("Line one<br/>Line two");
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].runs[0].text, "Line one");
    EXPECT_EQ(p[1].runs[0].text, "Line two");
    EXPECT_EQ(paragraphs_plain_text(p), "Line one\nLine two");
  }
  // Two breaks in a row leave an empty paragraph between a and b, which makes three. A break at
  // the very end adds no empty paragraph.
  EXPECT_EQ(rich_of("a<br/><br/>b").size(), 3u);
  EXPECT_EQ(rich_of("a<br/>").size(), 1u);
  {
    const auto p = rich_of("<p style=\"text-align:center; font-weight:600\">x<span style=\"font-weight:599\">y</span>"
                           "<b style=\"font-weight:normal\">z</b></p>");
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].alignment, HAlign::Center);
    // Numeric weights count as bold from 600 upwards, so the paragraph's 600 is bold and the 599
    // on the span inside it turns bold off again.
    EXPECT_EQ(p[0].runs[0].bold, 1);
    EXPECT_EQ(p[0].runs[1].bold, 0);
    EXPECT_EQ(p[0].runs[2].bold, 1);  // <b> after its style
  }
  {
    const auto p = rich_of("<span style=\"font-size:12pt\">a<span style=\"font-size:0pt\">b</span></span>");
    EXPECT_EQ(p[0].runs[0].size, 12);
    // A zero size leaves the inner run without a size; it does not fall back to the 12 of the
    // outer span.
    EXPECT_EQ(p[0].runs[1].size, std::nullopt);
  }
  {
    const auto p = rich_of("<span xfa:embed=\"#total\" xmlns:xfa=\"x\"/><a href=\" l \"><i>t</i></a>");
    ASSERT_EQ(p.size(), 1u);
    // The embed makes a run of its own with empty text, and its reference loses the leading #. The
    // link target is stored without the blanks around it.
    EXPECT_EQ(p[0].runs[0].embed, "total");
    EXPECT_EQ(p[0].runs[0].text, "");
    ASSERT_NE(p[0].runs[1].link, nullptr);
    EXPECT_EQ(*p[0].runs[1].link, "l");
    EXPECT_EQ(p[0].runs[1].italic, 1);
  }
}

// The limit is 1048576 bytes (1 MB). Text of exactly that size passes whole, and anything after it
// is cut.
TEST(XfaValues, TextContentLimit) {
  const std::string exact(1048576, 'a');
  const XfaXmlDocument d1 = read("<t>" + exact + "</t>");
  EXPECT_EQ(element_text_content(d1, d1.root).size(), 1048576u);
  const XfaXmlDocument d2 = read("<t>" + exact + "b</t>");
  EXPECT_EQ(element_text_content(d2, d2.root).size(), 1048576u);
  // A two-byte character that begins just before the limit is kept whole.
  const XfaXmlDocument d3 = read("<t>" + std::string(1048575, 'a') + "\xC3\xA9z</t>");
  // 1048575 + 2 = 1048577, and the z that follows is dropped. Callers therefore cannot count on
  // the result being at most 1048576 bytes long.
  EXPECT_EQ(element_text_content(d3, d3.root).size(), 1048577u);
}

// Gives the base64 text for that many zero bytes. 33554432 is 3 * 11184810 + 2, so it becomes
// 44739240 letters and the final group AAA=. 33554433 divides evenly by 3 and needs no padding.
// Both texts are 44739244 characters long, so a check on the text length alone could not tell the
// largest accepted image from the first refused one.
std::string base64(std::size_t bytes) {
  // "AAAA" decodes to three zero bytes.
  std::string out((bytes / 3) * 4, 'A');
  if (bytes % 3 == 1) out += "AA==";
  if (bytes % 3 == 2) out += "AAA=";
  return out;
}

TEST(XfaValues, ImagesAreBounded) {
  Warnings w;
  // Line breaks around the data are ignored, and a blank href counts as none. 33554432 bytes is
  // exactly 32 MB, which is still accepted.
  const TemplateValue ok = value_of("<image contentType=\"image/png\" href=\" \">\n" + base64(33554432) + "\n</image>", w);
  ASSERT_TRUE(std::holds_alternative<TemplateImage>(ok));
  EXPECT_EQ(std::get<TemplateImage>(ok).data.size(), 33554432u);
  EXPECT_EQ(std::get<TemplateImage>(ok).href, std::nullopt);
  EXPECT_TRUE(w.empty());
  // One byte too many loses the whole image: the value is empty and a warning says why, instead of
  // a shortened image being kept.
  const TemplateValue big = value_of("<image>" + base64(33554433) + "</image>", w);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(big));
  EXPECT_EQ(w, (Warnings{"an image is larger than 32 MB; it is left out"}));
  // The list carries over between calls, so it is emptied to let the next comparison see only its
  // own warning.
  w.clear();
  EXPECT_TRUE(std::holds_alternative<std::monostate>(value_of("<image>@@@@</image>", w)));
  EXPECT_EQ(w, (Warnings{"an image's base64 data could not be decoded; it is left out"}));
  w.clear();
  const TemplateValue raw = value_of("<image transferEncoding=\"none\">a b</image>", w);
  // With no transfer encoding the characters themselves are the bytes, but the blank between them
  // is still removed.
  EXPECT_EQ(std::get<TemplateImage>(raw).data, (std::vector<std::uint8_t>{'a', 'b'}));
  // Missing padding is accepted: Zm8 is read like Zm8=.
  const TemplateValue unpadded = value_of("<image>Zm8</image>", w);
  EXPECT_EQ(std::get<TemplateImage>(unpadded).data, (std::vector<std::uint8_t>{'f', 'o'}));
}

NodeProperties properties_of(std::string_view element, Warnings& w) {
  const XfaXmlDocument d = read(element);
  return parse_node_properties(d, d.root, w);
}

TEST(XfaCommonProperties, Defaults) {
  Warnings w;
  const NodeProperties p = properties_of("<draw/>", w);
  EXPECT_EQ(p.col_span, 1u);
  EXPECT_EQ(p.presence, PresenceKind::Visible);
  EXPECT_EQ(p.rotate, 0);
  EXPECT_EQ(p.anchor_x, 0);
  // 2 is the value when the element has no relevant attribute; -print gives 0 instead.
  EXPECT_EQ(p.relevant_print, 2);
  EXPECT_EQ(p.w, std::nullopt);
  EXPECT_TRUE(p.script_properties->attributes.empty());
  EXPECT_TRUE(p.script_properties->elements.empty());
  // An empty name is the same as no name, but an empty id is kept as an empty string.
  EXPECT_EQ(properties_of("<draw name=\"\" id=\"\"/>", w).name, std::nullopt);
  EXPECT_EQ(properties_of("<draw name=\"\" id=\"\"/>", w).id, std::string());
}

TEST(XfaCommonProperties, RotateColSpanAnchorRelevant) {
  Warnings w;
  // Angles become quarter turns from 0 to 3. 450 is five quarter turns and wraps to 1, and -90
  // wraps to 3. An angle between quarters, such as 45, gives 0, and text after the number is
  // ignored.
  const std::pair<const char*, int> rotations[] = {{"90", 1}, {"-90", 3}, {"450", 1}, {"45", 0}, {"90deg", 1},
                                                   {"abc", 0}, {"180", 2}, {"360", 0}};
  for (const auto& [r, q] : rotations) {
    EXPECT_EQ(properties_of(std::string("<d rotate=\"") + r + "\"/>", w).rotate, q) << r;
  }
  // Spans are clamped to the range 1 to 64, and empty or unreadable text gives 1.
  const std::pair<const char*, std::uint64_t> spans[] = {{"-1", 1}, {"0", 1}, {"3", 3}, {"100", 64}, {"+2", 2},
                                                         {"", 1}, {"x", 1}};
  for (const auto& [s, n] : spans) {
    EXPECT_EQ(properties_of(std::string("<d colSpan=\"") + s + "\"/>", w).col_span, n) << s;
  }
  // The anchor is expressed as fractions of the box, from 0 at the left or top to 1 at the right
  // or bottom. If no vertical word is given, as in Right, the top is used.
  const std::tuple<const char*, double, double> anchors[] = {
      {"topLeft", 0, 0},      {"topCenter", 0.5, 0}, {"topRight", 1, 0},     {"middleLeft", 0, 0.5},
      {"middleCenter", 0.5, 0.5}, {"bottomRight", 1, 1}, {"Right", 1, 0}, {"Left", 0, 0}};
  for (const auto& [a, x, y] : anchors) {
    const NodeProperties p = properties_of(std::string("<d anchorType=\"") + a + "\"/>", w);
    EXPECT_EQ(p.anchor_x, x) << a;
    EXPECT_EQ(p.anchor_y, y) << a;
  }
  const NodeProperties r = properties_of("<d relevant=\"-print +screen\"/>", w);
  // The print term is taken out into a field of its own, and the remaining terms are kept as text.
  EXPECT_EQ(r.relevant_print, 0);
  EXPECT_EQ(r.relevant_other, "+screen");
  const NodeProperties t = properties_of(
      "<d><traversal><traverse operation=\"down\" ref=\"a\"/><traverse ref=\" b \"/>"
      "<traverse operation=\"first\" ref=\"c\"/><traverse ref=\"d\"/></traversal></d>", w);
  // A traverse without an operation counts as the next one, and the first of them wins: b is
  // stored without its blanks and d is ignored. The down entry affects neither field.
  EXPECT_EQ(t.traverse_next, "b");
  EXPECT_EQ(t.traverse_first, "c");
  EXPECT_TRUE(w.empty());
}

TEST(XfaCommonProperties, ScriptPropertyBudget) {
  Warnings w;
  std::string many = "<field";
  for (int i = 0; i < 70; ++i) many += " a" + std::to_string(i) + "=\"v\"";
  many += "/>";
  const NodeProperties p = properties_of(many, w);
  // 64 of the 70 attributes are kept, and one warning covers the other six together.
  EXPECT_EQ(p.script_properties->attributes.size(), 64u);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0], "an object has more property elements, attributes or text than scripts are given; the rest are left out");
  // Running into the same limit again does not add the same warning a second time.
  properties_of(many, w);
  EXPECT_EQ(w.size(), 1u);
  w.clear();
  const std::string big(300000, 'x');
  const XfaXmlDocument d = read("<field><calculate><script>" + big + "</script></calculate></field>");
  const FieldNode f = parse_field(d, d.root, w);
  EXPECT_EQ(w.size(), 1u);
  ASSERT_TRUE(f.calculate);
  // The budget applies only to the copy of the properties made for scripts. The field's own
  // calculate script keeps all 300000 characters, while the copy still lists the script element
  // but with a null text. Code that reads the copy has to allow for that null.
  EXPECT_EQ(f.calculate->script.size(), 300000u);
  const auto& calc = f.properties.script_properties->elements.at(0);
  EXPECT_EQ(calc.name, "calculate");
  ASSERT_EQ(calc.children.size(), 1u);
  EXPECT_EQ(calc.children[0].text, nullptr);
  w.clear();
  const NodeProperties items = properties_of(
      "<field><font size=\"9\"/><desc><text>d</text></desc><items><text>a</text><text>b</text></items><script>s</script></field>", w);
  // The order is not that of the source: desc stands before items there but comes last here. The
  // script child is not listed.
  const auto& el = items.script_properties->elements;
  ASSERT_EQ(el.size(), 3u);
  EXPECT_EQ(el[0].name, "font");
  EXPECT_EQ(el[1].name, "items");
  EXPECT_EQ(el[1].children.size(), 2u);
  EXPECT_EQ(*el[1].children[1].text, "b");
  EXPECT_EQ(el[2].name, "desc");
  EXPECT_EQ(*el[2].children[0].text, "d");
}

FieldNode field_of(std::string_view xml, Warnings& w) {
  const XfaXmlDocument d = read(xml);
  return parse_field(d, d.root, w);
}

TEST(XfaFields, UiKindsAndWidgets) {
  Warnings w;
  const std::pair<const char*, UiKind> kinds[] = {
      {"textEdit", UiKind::Text},      {"numericEdit", UiKind::Numeric},   {"dateTimeEdit", UiKind::DateTime},
      {"checkButton", UiKind::CheckButton}, {"choiceList", UiKind::ChoiceList}, {"button", UiKind::Button},
      {"signature", UiKind::Signature}, {"imageEdit", UiKind::Image},      {"barcode", UiKind::Barcode},
      {"passwordEdit", UiKind::Password}, {"somethingElse", UiKind::Unknown}};
  for (const auto& [name, kind] : kinds) {
    EXPECT_EQ(field_of(std::string("<field><ui><") + name + "/></ui></field>", w).ui_kind, kind) << name;
  }
  const FieldNode none = field_of("<field/>", w);
  // A field without a ui element is a text field, and so is one whose ui holds only a picture.
  // Unknown is for a widget element that is present but not recognised.
  EXPECT_EQ(none.ui_kind, UiKind::Text);
  EXPECT_EQ(none.widget_border, std::nullopt);
  EXPECT_EQ(none.widget_margin, Margin{});
  const FieldNode pic = field_of("<field><ui><picture> p </picture></ui></field>", w);
  EXPECT_EQ(pic.ui_kind, UiKind::Text);
  EXPECT_EQ(pic.ui_picture, "p");
  const FieldNode odd = field_of(
      "<field><ui><other size=\"10\" shape=\"round\"><border/><margin topInset=\"2\"/></other></ui></field>", w);
  // An unrecognised widget still has its border, margin, size and shape read.
  EXPECT_EQ(odd.ui_kind, UiKind::Unknown);
  EXPECT_TRUE(odd.widget_border);
  EXPECT_EQ(odd.widget_margin.top, 2);
  EXPECT_EQ(odd.check_size, 10);
  EXPECT_TRUE(odd.round_check);
  const FieldNode list = field_of(
      "<field><ui><choiceList open=\"multiSelect\" textEntry=\"1\"/></ui></field>", w);
  // multiSelect also means that the list is open, so this one value sets both flags.
  EXPECT_TRUE(list.list_open && list.multi_select && list.text_entry);
  const FieldNode ml = field_of(
      "<field><ui><textEdit multiLine=\"1\" vScrollPolicy=\"off\"/></ui></field>", w);
  EXPECT_TRUE(ml.multi_line && ml.no_scroll);
  EXPECT_TRUE(w.empty());
}

TEST(XfaFields, MaxCharsItemsAndPictures) {
  Warnings w;
  // A limit of zero is treated as no limit. Below, 12x is not a number, so the 7 of the next
  // element is used.
  EXPECT_EQ(field_of("<field><value><text maxChars=\"0\"/></value></field>", w).max_chars, std::nullopt);
  EXPECT_EQ(field_of("<field><value><text maxChars=\"12x\"/><exData maxLength=\"7\"/></value></field>", w).max_chars, 7u);
  EXPECT_EQ(field_of("<field><value><text maxChars=\" +9 \"/></value></field>", w).max_chars, 9u);
  const FieldNode items = field_of(
      "<field><items><text>1</text><text>2</text><text>3</text><text>4</text><text>5</text></items>"
      "<items save=\"1\"><text>a</text><text>b</text><text>c</text></items></field>", w);
  EXPECT_EQ(items.display_items, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The save list has only three entries, so positions four and five are filled from the display
  // list. That way every displayed item has a saved value at the same index.
  EXPECT_EQ(items.save_items, (std::vector<std::string>{"a", "b", "c", "4", "5"}));
  const FieldNode hidden = field_of("<field><items presence=\"hidden\"><text>x</text></items></field>", w);
  // A lone list gives the display texts even when it is hidden, and the save list then stays
  // empty.
  EXPECT_EQ(hidden.display_items, (std::vector<std::string>{"x"}));
  EXPECT_TRUE(hidden.save_items.empty());
  std::string big = "<field name=\"total\"><items>";
  for (int i = 0; i < 1001; ++i) big += "<text>" + std::to_string(i) + "</text>";
  big += "</items></field>";
  const FieldNode cut = field_of(big, w);
  // 1001 items were written, so one is dropped, and the warning names the field.
  EXPECT_EQ(cut.display_items.size(), 1000u);
  EXPECT_EQ(w, (Warnings{"the choice list total has more than 1000 items; the rest are left out"}));
  w.clear();
  const FieldNode f = field_of(
      "<field access=\"readOnly\"><bind match=\"global\"><picture> b </picture></bind><format><picture>f</picture></format>"
      "<validate nullTest=\" error \"><message><text>plain</text><text name=\"scriptTest\"> st </text></message>"
      "<script contentType=\"APPLICATION/JAVASCRIPT\">v</script></validate><keep intact=\"contentArea\"/>"
      "<assist><toolTip>  </toolTip></assist><value><decimal>1</decimal></value></field>", w);
  EXPECT_EQ(f.access, AccessKind::ReadOnly);
  EXPECT_TRUE(f.bind_elsewhere);
  EXPECT_EQ(f.bind_picture, "b");
  EXPECT_EQ(f.format_picture, "f");
  // The blanks around error are ignored, and an error on the null test makes the field required.
  EXPECT_TRUE(f.required);
  // The message named scriptTest is preferred to the unnamed one before it.
  EXPECT_EQ(f.validate_message, "st");
  ASSERT_TRUE(f.validate);
  // The content type is recognised in upper case too. A script that names none is taken as
  // FormCalc, as the events test shows.
  EXPECT_FALSE(f.validate->is_formcalc);
  EXPECT_TRUE(f.keep_intact);
  EXPECT_EQ(f.tool_tip, std::nullopt);
  // The decimal value makes the field numeric even though it has no ui element.
  EXPECT_TRUE(f.numeric);
}

TEST(XfaFields, EventsAndCaption) {
  Warnings w;
  std::string many = "<field>";
  many += "<event activity=\"ready\" ref=\" $layout \"><script contentType=\"application/x-javascript\">a</script></event>";
  many += "<event activity=\"ready\" ref=\"$form\"><script>b</script></event>";
  many += "<event><script> c </script></event>";
  many += "<event activity=\"exit\"/>";
  for (int i = 0; i < 60; ++i) many += "<event><script>x</script></event>";
  many += "<event activity=\"late\"><script>z</script></event>";
  many += "<caption placement=\"top\" reserve=\"-1\"><value><text>Name</text></value></caption></field>";
  const FieldNode f = field_of(many, w);
  // The first 64 event elements give 63 events because exit has no script. The one named late is
  // number 65 and is left out.
  ASSERT_EQ(f.events.size(), 63u);
  // A ready event that refers to $layout gets an activity name of its own, while the one on $form
  // stays ready. An event without an activity becomes click.
  EXPECT_EQ(f.events[0].activity, "layoutReady");
  EXPECT_FALSE(f.events[0].is_formcalc);
  EXPECT_EQ(f.events[1].activity, "ready");
  EXPECT_TRUE(f.events[1].is_formcalc);
  EXPECT_EQ(f.events[2].activity, "click");
  EXPECT_EQ(f.events[2].script, "c");
  ASSERT_TRUE(f.caption);
  EXPECT_EQ(f.caption->placement, CaptionPlacement::Top);
  // A negative reserve is treated as not given.
  EXPECT_EQ(f.caption->reserve, std::nullopt);
  EXPECT_EQ(content_value_text(f.caption->value), "Name");
}

TEST(XfaContainers, OccurAndColumnWidths) {
  struct Case {
    const char* occur;
    // The values are, in order, whether there is an upper bound, the maximum, the minimum and the
    // initial count. For min 5 and max 2 the maximum is raised to 5, and for initial 7 and max 5
    // the initial count is lowered to 5. A maximum of -1 means no bound and is stored as 0, and
    // counts are capped at 1000.
    Occur expected;
  };
  const Case cases[] = {
      {"<occur min=\"0\"/>", {true, 1, 0, 0}},
      {"<occur min=\"3000\"/>", {true, 1000, 1000, 1000}},
      {"<occur max=\"-1\"/>", {false, 0, 1, 1}},
      {"<occur initial=\"7\" max=\"5\"/>", {true, 5, 1, 5}},
      {"<occur min=\"5\" max=\"2\"/>", {true, 5, 5, 5}},
      {"<occur min=\"x\"/>", {true, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    const XfaXmlDocument d = read(c.occur);
    EXPECT_EQ(parse_occur(d, d.root), c.expected) << c.occur;
  }
  const XfaXmlDocument none = read("<r/>");
  EXPECT_EQ(parse_occur(none, std::nullopt), (Occur{true, 1, 1, 1}));
  Warnings w;
  const XfaXmlDocument d = read("<subform columnWidths=\"10mm x -5\"/>");
  const ContainerNode c = parse_container(d, d.root, w, 0, layout_from_attribute);
  // The three entries give only two widths, and none of them is negative.
  ASSERT_EQ(c.column_widths.size(), 2u);
  EXPECT_DOUBLE_EQ(c.column_widths[0], 28.34645669291339);
  EXPECT_EQ(c.column_widths[1], 0);
}

TEST(XfaContainers, ItemsLayoutsAndDepth) {
  Warnings w;
  const XfaXmlDocument d = read(
      "<subform layout=\"table\"><subformSet/><subform layout=\"lr-tb\"><subformSet/></subform>"
      "<area><subformSet/></area><exclGroup><draw/><field/><field/></exclGroup><unknown/>"
      "<pageSet><pageArea name=\"a\"/></pageSet><pageSet><pageArea name=\"b\"/></pageSet>"
      "<break before=\"pageArea\"/><overflow leader=\"\"/></subform>");
  const ContainerNode c = parse_container(d, d.root, w, 0, layout_from_attribute);
  EXPECT_EQ(c.layout, LayoutKind::Table);
  ASSERT_EQ(c.children.size(), 4u);
  // A subform set's layout depends on what holds it: Tb inside the table, LrTb inside the lr-tb
  // subform and Position inside the area.
  EXPECT_EQ(c.children[0].subform()->layout, LayoutKind::Tb);
  EXPECT_TRUE(c.children[0].subform()->is_subform_set);
  EXPECT_EQ(c.children[1].subform()->children[0].subform()->layout, LayoutKind::LrTb);
  EXPECT_EQ(c.children[2].area()->children[0].subform()->layout, LayoutKind::Position);
  // Only the two fields are taken from the group; the draw is not counted among them.
  EXPECT_EQ(c.children[3].excl_group()->fields.size(), 2u);
  EXPECT_EQ(c.children[3].tag(), 4);
  ASSERT_TRUE(c.page_areas);
  // When there are two page sets, the later one replaces the earlier.
  ASSERT_EQ(c.page_areas->size(), 1u);
  EXPECT_EQ((*c.page_areas)[0].name, "b");
  EXPECT_TRUE(c.break_before);
  EXPECT_EQ(c.overflow_leader, std::nullopt);
  EXPECT_TRUE(w.empty());

  // 66 nested subforms: the one at depth 64 is read, the one at 65 is not.
  std::string deep;
  for (int i = 0; i < 66; ++i) deep += "<subform>";
  for (int i = 0; i < 66; ++i) deep += "</subform>";
  const XfaXmlDocument dd = read(deep);
  const ContainerNode root = parse_container(dd, dd.root, w, 0, layout_from_attribute);
  int levels = 0;
  const ContainerNode* n = &root;
  // Follows the first child at each step, starting from the root at depth 0, so 64 steps end at
  // the subform of depth 64.
  while (!n->children.empty()) {
    n = n->children[0].subform();
    ++levels;
  }
  EXPECT_EQ(levels, 64);
}

TEST(XfaPageSets, PagesAndContentAreas) {
  Warnings w;
  std::string many = "<pageSet><pageSet><pageArea name=\"nested\"/></pageSet>"
                     "<pageArea name=\"\"><medium short=\"8.5in\" long=\"11in\" orientation=\"landscape\"/>"
                     "<contentArea x=\"5\"/><contentArea w=\"2000pt\" h=\"0\"/></pageArea>"
                     "<pageArea><medium short=\"0\" long=\"300in\"/></pageArea><pageArea><occur max=\"3\" min=\"2\"/>";
  for (int i = 0; i < 130; ++i) many += "<contentArea/>";
  many += "<draw/></pageArea><pageArea>";
  for (int i = 0; i < 130; ++i) many += "<contentArea/>";
  many += "</pageArea></pageSet>";
  const XfaXmlDocument d = read(many);
  w.push_back("earlier");
  const std::vector<PageArea> pages = parse_page_set(d, d.root, w, 0);
  // The set's own page areas come first and those of nested sets after them, so the area named
  // nested is last although it is written first.
  ASSERT_EQ(pages.size(), 5u);
  EXPECT_EQ(pages[0].name, std::string());
  // Landscape puts the long side across: 11in is 792 points wide and 8.5in is 612 high.
  EXPECT_EQ(pages[0].width, 792);
  EXPECT_EQ(pages[0].height, 612);
  // A content area without a size takes that of the page. Given sizes are clamped, so 2000 shrinks
  // to the page's 792 and 0 rises to 1.
  EXPECT_EQ(pages[0].content_areas[0], (ContentArea{5, 0, 792, 612}));
  EXPECT_EQ(pages[0].content_areas[1], (ContentArea{0, 0, 792, 1}));
  EXPECT_FALSE(pages[0].occur_bounded);
  EXPECT_EQ(pages[0].occur_min, 0u);
  EXPECT_EQ(pages[1].width, 1);
  // A page side is kept between 1 and 14400 points: 300in would be 21600. With no content area
  // given, one that covers the page is supplied.
  EXPECT_EQ(pages[1].height, 14400);
  EXPECT_EQ(pages[1].content_areas, (std::vector<ContentArea>{{0, 0, 1, 14400}}));
  EXPECT_EQ(pages[2].content_areas.size(), 128u);
  EXPECT_TRUE(pages[2].occur_bounded);
  EXPECT_EQ(pages[2].occur_min, 2u);
  EXPECT_EQ(pages[2].occur_max, 3u);
  EXPECT_EQ(pages[2].children.size(), 1u);
  EXPECT_EQ(pages[4].name, "nested");
  EXPECT_EQ(pages[4].width, 612);
  // Two pages exceed the limit but only one warning is added, and it goes in front of the entry
  // that was already there.
  EXPECT_EQ(w, (Warnings{"a page area has more than 128 content areas; the rest are left out", "earlier"}));
}

}  // namespace
}  // namespace varnosta::xfa::detail
