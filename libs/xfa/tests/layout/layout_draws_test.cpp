// Borders, lines, text draws and pictures on a layout state given one page,
// checked against positions worked out by hand.
#include "xfa/layout_draws.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::xfa {
namespace {

// Gives the four edges and corners equal values, so a test can then change one of them and see
// what the difference does.
Border box_border(double thickness, double radius) {
  Border b;
  for (Edge& e : b.edges) e.thickness = thickness;
  for (Corner& c : b.corners) c.radius = radius;
  return b;
}

// draw_border has two results: edges that match, with rounded corners, become one RoundedBox item,
// while edges that differ become separate lines over an optional fill.
TEST(XfaDraws, RoundedBoxOrFillAndFourLines) {
  LayoutState state;
  state.pages.emplace_back();
  Border rounded = box_border(1, 5);
  // The inverted flag has to arrive at the same corner index it was set on.
  rounded.corners[2].inverted = true;
  ASSERT_TRUE(draw_border(state, rounded, TextBox{10, 20, 100, 50}));
  ASSERT_EQ(state.pages[0].items.size(), 1u);
  const RoundedBoxRecord& r = *std::get<RoundedBox>(state.pages[0].items[0].item).box;
  EXPECT_EQ(r.stroke_style, 0);
  EXPECT_EQ(r.stroke_thickness, 1);
  EXPECT_EQ(r.radii[0], 5);
  EXPECT_EQ(r.inverted[2], 1);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.h, 50);
  EXPECT_FALSE(r.fill);

  // One edge of another colour: a fill and four lines inset by t/2.
  LayoutState lines;
  lines.pages.emplace_back();
  Border mixed = box_border(2, 5);
  // One differing colour is enough to rule out the single box. The radius of 5 is then not used,
  // and the corners come out square.
  mixed.edges[1].color = XfaColor{1, 0, 0};
  mixed.fill = XfaColor{0, 1, 0};
  ASSERT_TRUE(draw_border(lines, mixed, TextBox{10, 20, 100, 50}));
  const auto& items = lines.pages[0].items;
  ASSERT_EQ(items.size(), 5u);
  const FillRect& f = std::get<FillRect>(items[0].item);
  EXPECT_EQ(f.g, 1);
  EXPECT_EQ(f.w, 100);
  struct Expected {
    double x1, y1, x2, y2;
  };
  // In the order top, right, bottom, left. The box runs from (10, 20) to (110, 70) and half the
  // thickness is 1, so the top line lies at y 21, the right one at x 109, the bottom one at y 69
  // and the left one at x 11.
  const Expected expected[4] = {{10, 21, 110, 21}, {109, 20, 109, 70}, {10, 69, 110, 69}, {11, 20, 11, 70}};
  for (int i = 0; i < 4; ++i) {
    const Line& l = std::get<Line>(items[1 + i].item);
    EXPECT_EQ(l.x1, expected[i].x1) << i;
    EXPECT_EQ(l.y1, expected[i].y1) << i;
    EXPECT_EQ(l.x2, expected[i].x2) << i;
    EXPECT_EQ(l.y2, expected[i].y2) << i;
    EXPECT_EQ(l.thickness, 2);
  }
  // The fill is item 0, so item 2 is edge 1, the right one, and it alone was made red.
  EXPECT_EQ(std::get<Line>(items[2].item).r, 1);

  // A radius beyond half the shorter side is cut to it; no visible edge
  // gives an unstroked box.
  LayoutState cut;
  cut.pages.emplace_back();
  // Half the shorter side is 20 / 2 = 10. With a radius the box item is pushed even though it has
  // neither stroke nor fill; with radius 0 and no thickness, as in the next test, nothing is
  // pushed.
  ASSERT_TRUE(draw_border(cut, box_border(0, 50), TextBox{0, 0, 40, 20}));
  const RoundedBoxRecord& c = *std::get<RoundedBox>(cut.pages[0].items[0].item).box;
  EXPECT_EQ(c.radii[3], 10);
  EXPECT_EQ(c.stroke_style, 2);
}

TEST(XfaDraws, EdgeThicknessesAndStrokes) {
  struct Case {
    double thickness;
    StrokeKind stroke;
    std::size_t lines;
    double drawn;
    double grey;
    std::uint8_t dashed;
  };
  // Thickness is held between 0.1 and 20, but 0 means no line at all and isn't raised to the
  // minimum. Raised edges turn a 0.55 grey, and dotted and dashed edges both come out as dashed.
  for (const Case c : {Case{30, StrokeKind::Solid, 4, 20, 0, 0}, Case{0.05, StrokeKind::Solid, 4, 0.1, 0, 0},
                       Case{0, StrokeKind::Solid, 0, 0, 0, 0}, Case{1, StrokeKind::Raised, 4, 1, 0.55, 0},
                       Case{1, StrokeKind::Dotted, 4, 1, 0, 1}, Case{1, StrokeKind::Dashed, 4, 1, 0, 1}}) {
    LayoutState state;
    state.pages.emplace_back();
    // Radius 0 gives four lines even though the edges are alike, so the item count tells whether
    // the edges were drawn.
    Border b = box_border(c.thickness, 0);
    for (Edge& e : b.edges) e.stroke = c.stroke;
    ASSERT_TRUE(draw_border(state, b, TextBox{0, 0, 100, 100}));
    ASSERT_EQ(state.pages[0].items.size(), c.lines) << c.thickness;
    if (c.lines == 0) continue;
    const Line& l = std::get<Line>(state.pages[0].items[0].item);
    EXPECT_DOUBLE_EQ(l.thickness, c.drawn);
    EXPECT_DOUBLE_EQ(l.r, c.grey);
    EXPECT_EQ(l.dashed, c.dashed);
  }
  // Lines of draws: raised keeps its colour, dotted is solid, "/" rises.
  LayoutState state;
  state.pages.emplace_back();
  TemplateLine raised;
  raised.edge.stroke = StrokeKind::Raised;
  raised.edge.color = XfaColor{0, 0, 1};
  TemplateLine dotted;
  dotted.edge.stroke = StrokeKind::Dotted;
  dotted.rising = true;
  TemplateLine none;
  none.edge.thickness = 0;
  ASSERT_TRUE(draw_line(state, raised, TextBox{0, 0, 10, 5}));
  ASSERT_TRUE(draw_line(state, dotted, TextBox{0, 0, 10, 5}));
  // An edge without thickness pushes nothing and still succeeds, so three calls leave two items
  // and the dotted line is item 1.
  ASSERT_TRUE(draw_line(state, none, TextBox{0, 0, 10, 5}));
  ASSERT_EQ(state.pages[0].items.size(), 2u);
  EXPECT_EQ(std::get<Line>(state.pages[0].items[0].item).b, 1);
  const Line& rising = std::get<Line>(state.pages[0].items[1].item);
  EXPECT_EQ(rising.dashed, 0);
  // A rising line starts at the bottom left and ends at the top right. As y grows downwards, y1 is
  // the larger value.
  EXPECT_EQ(rising.y1, 5);
  EXPECT_EQ(rising.y2, 0);
}

// Copies the text runs lying directly on the first page. Runs inside a view limit or a rotated
// group are not found, and the state needs at least one page.
std::vector<TextRun> runs_of(const LayoutState& s) {
  std::vector<TextRun> out;
  for (const PageItem& i : s.pages[0].items) {
    if (const auto* r = std::get_if<TextRun>(&i.item)) out.push_back(*r);
  }
  return out;
}

TEST(XfaDraws, TextIsPlacedAndShrunk) {
  InheritedStyle helvetica;
  helvetica.font.typeface = "Helvetica";
  LayoutState state;
  state.pages.emplace_back();
  ASSERT_TRUE(lay_out_text_draw(state, std::string("Hello world"), TextBox{30, 40, 200, 20}, helvetica));
  auto runs = runs_of(state);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].x, 30);
  // At 10 pt the first baseline lies 8.95 below the top of the box.
  EXPECT_NEAR(runs[0].baseline, 40 + 8.95, 1e-9);
  EXPECT_EQ(runs[0].font_size, 10);
  EXPECT_EQ(runs[0].family, 0);

  // Courier 10: two lines (23 pt) in 21 pt: too tall at scale 1 (> 22),
  // fits at 0.95 (23 <= 21 / 0.95 + 1); runs scaled about the box origin.
  InheritedStyle courier;
  LayoutState shrunk;
  shrunk.pages.emplace_back();
  // A Courier character at 10 pt is 6 pt wide, so ten of them fill the 60 pt exactly and "b"
  // wraps. At scale 0.95 the width to fill is 60 / 0.95 = 63.2, still too narrow for the 72 pt of
  // the whole text, so there are two lines at both scales.
  ASSERT_TRUE(lay_out_text_draw(shrunk, std::string("aaaaaaaaaa b"), TextBox{10, 100, 60, 21}, courier));
  runs = runs_of(shrunk);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NEAR(runs[0].font_size, 9.5, 1e-9);
  EXPECT_NEAR(runs[0].baseline, 100 + 8.95 * 0.95, 1e-9);
  // The second baseline is one line height of 11.5 further down, and the scale applies to the
  // whole offset: 20.45 * 0.95 = 19.43 below the box top.
  EXPECT_NEAR(runs[1].baseline, 100 + (8.95 + 11.5) * 0.95, 1e-9);
  EXPECT_EQ(runs[1].x, 10);
  // Text is charged to the limit each time it is measured, not just when it is drawn, so shrinking
  // uses up the budget faster. Here that is 12 characters, the blank included, three times.
  EXPECT_EQ(shrunk.drawn_chars, 12u * 3);  // two measuring passes and the final one

  // Nothing fits: 0.7. A box under 4 pt is never shrunk.
  LayoutState tiny;
  tiny.pages.emplace_back();
  // Six lines need 69 pt, and even at 0.7 the room is only 4 / 0.7 + 1 = 6.7. The smallest scale
  // is used anyway and the text runs over the box.
  ASSERT_TRUE(lay_out_text_draw(tiny, std::string("a\nb\nc\nd\ne\nf"), TextBox{0, 0, 60, 4}, courier));
  EXPECT_NEAR(runs_of(tiny)[0].font_size, 7, 1e-9);
  LayoutState low;
  low.pages.emplace_back();
  ASSERT_TRUE(lay_out_text_draw(low, std::string("a\nb\nc"), TextBox{0, 0, 60, 3}, courier));
  EXPECT_EQ(runs_of(low)[0].font_size, 10);
  // One pass over three letters: no measuring for a smaller scale took place, and the line breaks
  // aren't counted.
  EXPECT_EQ(low.drawn_chars, 3u);

  // Underlined rich text gets its line.
  RichParagraph p;
  RichRun r;
  r.text = "ab";
  r.underline = 1;
  p.runs = {r};
  LayoutState under;
  under.pages.emplace_back();
  ASSERT_TRUE(lay_out_text_draw(under, std::vector<RichParagraph>{p}, TextBox{0, 0, 100, 20}, courier));
  ASSERT_EQ(under.pages[0].items.size(), 2u);
  // The underline is pushed before its text, so it is item 0. Two Courier characters of 6 pt make
  // it 12 long.
  const Line& line = std::get<Line>(under.pages[0].items[0].item);
  EXPECT_DOUBLE_EQ(line.x2 - line.x1, 12);

  // The drawn-text limit: 2^28 characters pass, one more fails.
  LayoutState full;
  full.pages.emplace_back();
  // Leaves room for exactly two characters. The boxes below are 3 pt high, so the text is laid out
  // in one pass and charged once; a taller box could be charged for measuring too.
  full.drawn_chars = drawn_text_limit - 2;
  EXPECT_TRUE(lay_out_text_draw(full, std::string("ab"), TextBox{0, 0, 100, 3}, courier));
  const auto over = lay_out_text_draw(full, std::string("c"), TextBox{0, 0, 100, 3}, courier);
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form draws far more text than the reader lays out");
}

// Builds just the start of a PNG, enough to read its width and height but with no picture data. It
// is always 33 bytes long, which the size limit check below relies on.
std::shared_ptr<const pdf::ByteBuffer> png(std::uint32_t w, std::uint32_t h) {
  pdf::ByteBuffer b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    // PNG stores numbers with the highest byte first, so the shifts go 24, 16, 8, 0.
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  b.resize(33, 0);
  return std::make_shared<const pdf::ByteBuffer>(std::move(b));
}

TEST(XfaDraws, PicturesFitTheirBoxes) {
  LayoutState state;
  state.pages.emplace_back();
  // The 200 x 100 picture is scaled by 0.5, the smaller of the two ratios, to 100 x 50. It stays
  // at the top left corner of the box instead of being centred.
  ASSERT_TRUE(place_image(state, png(200, 100), "logo", TextBox{5, 6, 100, 100}));
  // No size can be read from these three bytes. The picture is still placed and takes the full
  // size of its box, so bad picture data is not an error here.
  ASSERT_TRUE(place_image(state, std::make_shared<const pdf::ByteBuffer>(pdf::ByteBuffer{1, 2, 3}), "",
                          TextBox{5, 6, 30, 40}));
  const Image& fitted = std::get<Image>(state.pages[0].items[0].item);
  EXPECT_EQ(fitted.name, "logo");
  EXPECT_EQ(fitted.x, 5);
  EXPECT_EQ(fitted.y, 6);
  EXPECT_EQ(fitted.w, 100);
  EXPECT_EQ(fitted.h, 50);
  const Image& kept = std::get<Image>(state.pages[0].items[1].item);
  EXPECT_EQ(kept.w, 30);
  EXPECT_EQ(kept.h, 40);

  // The total counts encoded bytes, not pixels. One 33-byte picture reaches the limit exactly and
  // passes, and the next one fails although its picture is the same.
  state.picture_bytes = picture_bytes_limit - 33;
  EXPECT_TRUE(place_image(state, png(1, 1), "a", TextBox{0, 0, 1, 1}));
  const auto over = place_image(state, png(1, 1), "b", TextBox{0, 0, 1, 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(fmt_xfa_error(over.error()), "the form's pictures are too large together to lay out");
}

}  // namespace
}  // namespace varnosta::xfa
