// Lines, words and reading order over hand-placed spans.
#include "render/text_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace varnosta::render;

TextSpan span(std::string text, float x0, float y0, float x1, float y1) {
  TextSpan s;
  s.text = std::move(text);
  s.box = {x0, y0, x1, y1};
  return s;
}

// A word of 10-unit glyphs on the line whose top is y.
void word(std::vector<TextSpan>& out, const std::string& w, float x, float y, float h = 10) {
  for (char c : w) {
    out.push_back(span(std::string(1, c), x, y, x + 0.6F * h, y + h));
    x += 0.6F * h;
  }
}

// The text the order gives: a line feed between line ids, a space where
// flagged.
std::string joined(const std::vector<TextSpan>& spans, const ReadingOrder& r) {
  std::string out;
  for (std::size_t k = 0; k < r.order.size(); ++k) {
    if (k > 0 && r.line_ids[k] != r.line_ids[k - 1]) {
      out += '\n';
    } else if (r.space_before[k] != 0) {
      out += ' ';
    }
    out += spans[r.order[k]].text;
  }
  return out;
}

struct LayoutCase {
  const char* name;
  std::vector<TextSpan> spans;
  std::string expected;
};

std::vector<LayoutCase> layout_cases() {
  std::vector<LayoutCase> cases;
  {
    LayoutCase c{"words_and_lines", {}, "ab cd\nef"};
    word(c.spans, "ab", 10, 10);
    word(c.spans, "cd", 26, 10);
    word(c.spans, "ef", 10, 24);
    cases.push_back(std::move(c));
  }
  {
    // Overprinted fake bold: the same glyph twice yields one span; five
    // spans later it is kept.
    LayoutCase c{"duplicate_glyphs", {}, "aab"};
    c.spans.push_back(span("a", 10, 10, 16, 20));
    c.spans.push_back(span("a", 10.3F, 10, 16.3F, 20));
    c.spans.push_back(span("a", 16, 10, 22, 20));
    c.spans.push_back(span("b", 22, 10, 28, 20));
    cases.push_back(std::move(c));
  }
  {
    // Overprinted further on in a line: the copy is dropped while its
    // glyph is one of the four before it.
    LayoutCase c{"duplicate_glyph_later_in_a_line", {}, "abcde"};
    word(c.spans, "abcd", 10, 10);
    c.spans.push_back(span("b", 16.2F, 10, 22.2F, 20));
    word(c.spans, "e", 34, 10);
    cases.push_back(std::move(c));
  }
  {
    // A line's glyphs drawn from right to left read from left to right.
    LayoutCase c{"line_drawn_backwards", {}, "abc de"};
    for (const auto& [t, x] :
         {std::pair{"e", 42.0F}, {"d", 36.0F}, {"c", 22.0F}, {"b", 16.0F}, {"a", 10.0F}}) {
      c.spans.push_back(span(t, x, 10, x + 6, 20));
    }
    cases.push_back(std::move(c));
  }
  {
    // Glyphs too narrow to measure (squeezed by the horizontal scaling)
    // read by their place whatever the order drawn.
    LayoutCase c{"narrow_glyphs_drawn_backwards", {}, "abcd"};
    for (const auto& [t, x] : {std::pair{"d", 13.0F}, {"c", 12.0F}, {"b", 11.0F}, {"a", 10.0F}}) {
      c.spans.push_back(span(t, x, 10, x + 0.2F, 20));
    }
    cases.push_back(std::move(c));
  }
  {
    // Drawn out of order: a glyph far to the left starts a line of its own,
    // which is read first and continued by the other.
    LayoutCase c{"left_jump_starts_line", {}, "ab cd"};
    word(c.spans, "cd", 100, 10);
    word(c.spans, "ab", 10, 10.5F);
    cases.push_back(std::move(c));
  }
  {
    // A small raised digit joins its letter's line.
    LayoutCase c{"superscript", {}, "x2 y"};
    c.spans.push_back(span("x", 10, 10, 16, 20));
    c.spans.push_back(span("2", 16, 7, 19.5F, 13));
    c.spans.push_back(span("y", 30, 10, 36, 20));
    cases.push_back(std::move(c));
  }
  {
    // A combining acute accent over e attaches to it: no space.
    LayoutCase c{"combining_mark", {}, "e\xcc\x81t"};
    c.spans.push_back(span("e", 10, 10, 16, 20));
    c.spans.push_back(span("\xcc\x81", 11, 6, 15, 12));
    c.spans.push_back(span("t", 16, 10, 22, 20));
    cases.push_back(std::move(c));
  }
  {
    // Word spaces are gaps over 0.15 of the glyphs' own size, whatever
    // the line's usual gap: a chart's cells stand apart, letters set a
    // little apart keep their word, and small words beside a large glyph
    // are measured by their own size.
    LayoutCase c{"gaps_against_the_glyphs_size", {}, "0 1 2\nab cd\nXef gh"};
    for (int i = 0; i < 3; ++i) c.spans.push_back(span(std::to_string(i), 10 + 10.0F * i, 10, 16 + 10.0F * i, 20));
    for (const auto& [t, x] : {std::pair{"a", 10.0F}, {"b", 17.0F}, {"c", 28.0F}, {"d", 35.0F}}) {
      c.spans.push_back(span(t, x, 30, x + 6, 40));
    }
    c.spans.push_back(span("X", 10, 50, 24, 70));
    for (const auto& [t, x] : {std::pair{"e", 25.0F}, {"f", 31.0F}, {"g", 39.0F}, {"h", 45.0F}}) {
      c.spans.push_back(span(t, x, 60, x + 6, 70));
    }
    cases.push_back(std::move(c));
  }
  {
    // A heading over two columns: heading, left column, right column.
    LayoutCase c{"heading_and_columns", {}, "Title\nleft1\nleft2\nleft3\nright1\nright2\nright3"};
    word(c.spans, "Title", 10, 10);
    for (int i = 0; i < 3; ++i) word(c.spans, "left" + std::to_string(i + 1), 10, 30 + 12 * i);
    for (int i = 0; i < 3; ++i) word(c.spans, "right" + std::to_string(i + 1), 200, 30 + 12 * i);
    cases.push_back(std::move(c));
  }
  {
    // A line that ends in two heights of blanks joins the fragment drawn
    // later at its right.
    LayoutCase c{"fragment_after_blanks", {}, ""};
    word(c.spans, "ab", 10, 10);
    for (int i = 0; i < 4; ++i) c.spans.push_back(span(" ", 22 + 6 * i, 10, 28 + 6 * i, 20));
    word(c.spans, "zz", 10, 200);
    word(c.spans, "cd", 66, 10);
    // No word space next to a blank span.
    c.expected = "ab    cd\nzz";
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(TextLayout, Cases) {
  for (const LayoutCase& c : layout_cases()) {
    const ReadingOrder r = build_reading_order(c.spans);
    EXPECT_EQ(joined(c.spans, r), c.expected) << c.name;
    ASSERT_EQ(r.order.size(), r.line_ids.size()) << c.name;
    ASSERT_EQ(r.order.size(), r.space_before.size()) << c.name;
  }
}

TEST(TextLayout, RightToLeftLinesReadInLogicalOrder) {
  // Hebrew drawn left to right as it shows: the line reads from the right;
  // a number inside keeps its own order, and Latin text stays as it is.
  const auto letters = [](std::vector<std::string> visual, float x) {
    std::vector<TextSpan> out;
    for (const std::string& t : visual) {
      out.push_back(span(t, x, 10, x + 6, 20));
      x += 6;
    }
    return out;
  };
  std::vector<TextSpan> hebrew = letters({"\xd7\x9d", "\xd7\x95", "\xd7\x9c", "\xd7\xa9"}, 10);
  EXPECT_EQ(joined(hebrew, build_reading_order(hebrew)), "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
  std::vector<TextSpan> mixed = letters({"1", "2", " ", "\xd7\x91", "\xd7\x90"}, 10);
  EXPECT_EQ(joined(mixed, build_reading_order(mixed)), "\xd7\x90\xd7\x91 12");
  std::vector<TextSpan> latin;
  word(latin, "abc", 10, 10);
  EXPECT_EQ(joined(latin, build_reading_order(latin)), "abc");
}

// Marks drawn as glyphs of their own over right-to-left letters (harakat,
// niqqud) read after the letter under them, and a glyph of two letters
// keeps its letters' order.
TEST(TextLayout, MarksOverRightToLeftLettersStayWithThem) {
  const std::string meem = "\u0645", lam_alef = "\u0644\u0627", seen = "\u0633", fatha = "\u064E";
  const std::string shin = "\u05E9", lamed = "\u05DC", vav = "\u05D5", mem = "\u05DD", qamats = "\u05B8",
                    holam = "\u05B9";
  struct Case {
    const char* name;
    std::vector<TextSpan> spans;  // as drawn, left to right
    std::string expected;
  };
  const auto letter = [](const std::string& t, float x) { return span(t, x, 10, x + 6, 20); };
  // Without a width of its own a glyph's box is half an em wide.
  const auto mark = [](const std::string& t, float x) { return span(t, x, 10, x + 5, 20); };
  const std::vector<Case> cases = {
      {"fatha_on_meem", {letter(meem, 10), mark(fatha, 11), letter(lam_alef, 16), letter(seen, 22)},
       seen + lam_alef + meem + fatha},
      {"fatha_on_ligature", {letter(meem, 10), letter(lam_alef, 16), mark(fatha, 17), letter(seen, 22)},
       seen + lam_alef + fatha + meem},
      {"niqqud", {letter(mem, 10), letter(vav, 16), mark(holam, 17), letter(lamed, 22), letter(shin, 28),
                  mark(qamats, 29)},
       shin + qamats + lamed + vav + holam + mem},
      // Past the letter before it, a mark is a glyph of its own place.
      {"mark_apart", {letter(meem, 10), letter(seen, 16), mark(fatha, 26)}, fatha + " " + seen + meem},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(c.spans, build_reading_order(c.spans)), c.expected) << c.name;
}

// Glyphs drawn left to right as they show, with the space glyph drawn a
// little into the glyph that follows it in the content: where the line is
// right-to-left text the space goes back between the words it divides.
TEST(TextLayout, SpaceDrawnOverItsSuccessorInARightToLeftLine) {
  const std::string alef = "\xd7\x90", bet = "\xd7\x91", gimel = "\xd7\x92", dalet = "\xd7\x93";
  struct Case {
    const char* name;
    std::string before;  // the glyph left of the space
    float before_right;
    std::string successor;  // drawn under the space
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"hebrew_successor", gimel, 22, bet, alef + bet + " " + gimel + dalet},
      // A Latin successor keeps the drawn order.
      {"latin_successor", gimel, 22, "b", alef + " b" + gimel + dalet},
      // The glyph before reaches over the space: left as drawn.
      {"overlapped_before", gimel, 23.5F, bet, alef + " " + bet + gimel + dalet},
      // A neutral successor follows its right-to-left neighbours...
      {"neutral_between_rtl", gimel, 22, ".", alef + ". " + gimel + dalet},
      // ...but not a Latin one.
      {"neutral_after_latin", "g", 22, ".", alef + " .g" + dalet},
  };
  for (const Case& c : cases) {
    std::vector<TextSpan> spans = {span(dalet, 10, 10, 16, 20), span(c.before, 16, 10, c.before_right, 20),
                                   span(" ", 23, 10, 26, 20), span(c.successor, 22, 10, 28, 20),
                                   span(alef, 28, 10, 34, 20)};
    EXPECT_EQ(joined(spans, build_reading_order(spans)), c.expected) << c.name;
  }
  // Without a right-to-left character the line keeps its positional order.
  std::vector<TextSpan> latin = {span("a", 10, 10, 16, 20), span(" ", 17, 10, 20, 20), span("b", 16, 10, 22, 20)};
  EXPECT_EQ(joined(latin, build_reading_order(latin)), "ab ");
}

TEST(TextLayout, RepeatedLineIsWrittenOnce) {
  std::vector<TextSpan> spans;
  word(spans, "Bold", 10, 10);
  word(spans, "Bold", 10.3F, 10.2F);
  EXPECT_EQ(joined(spans, build_reading_order(spans)), "Bold");
  // Further apart than one grid cell, both copies stay.
  std::vector<TextSpan> far;
  word(far, "Bold", 10, 10);
  word(far, "Bold", 10, 40);
  EXPECT_EQ(joined(far, build_reading_order(far)), "Bold\nBold");
}

TEST(TextLayout, UniformStackComesLast) {
  std::vector<TextSpan> spans;
  for (int i = 0; i < 4; ++i) word(spans, "12345678", 300, 100 + 10 * i);
  word(spans, "prose", 10, 300);
  const ReadingOrder r = build_reading_order(spans);
  EXPECT_EQ(joined(spans, r), "prose\n12345678\n12345678\n12345678\n12345678");
}

TEST(TextLayout, OneLineBlockContinuesTheLineToItsLeft) {
  std::vector<TextSpan> spans;
  word(spans, "Total", 10, 10);
  word(spans, "42", 80, 10);
  const ReadingOrder r = build_reading_order(spans);
  EXPECT_EQ(joined(spans, r), "Total 42");
  EXPECT_EQ(r.line_ids.back(), 0u);
}

TEST(TextLayout, EmptyAndAllDuplicateGroups) {
  const GroupReadingOrder empty = build_group_reading_order({}, {}, {}, 1, 0);
  EXPECT_TRUE(empty.order.empty());
  EXPECT_EQ(empty.top, std::numeric_limits<float>::infinity());

  std::vector<ExtractedGlyph> glyphs(3);
  std::vector<Box> boxes;
  for (ExtractedGlyph& g : glyphs) {
    g.span = span("a", 10, 10, 16, 20);
    boxes.push_back(g.span.box);
  }
  const GroupReadingOrder one = build_group_reading_order(glyphs, {0, 1, 2, 7}, boxes, 1, 2);
  ASSERT_EQ(one.order.size(), 1u);
  EXPECT_EQ(one.line_ids[0], 0u);
  EXPECT_EQ(one.space_before[0], 0);
  EXPECT_EQ(one.orientation, 2);
  EXPECT_EQ(one.top, 10);
}

TEST(TextLayout, NonFiniteBoxesDoNotBreakTheOrder) {
  std::vector<TextSpan> spans;
  word(spans, "ok", 10, 10);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  spans.push_back(span("n", nan, nan, nan, nan));
  spans.push_back(span("i", -std::numeric_limits<float>::infinity(), 10, 1, 20));
  const ReadingOrder r = build_reading_order(spans);
  EXPECT_EQ(r.order.size(), spans.size());
}

// A glyph of width 6 and height 10 at `origin` reading along `angle`
// (radians; y grows down), its quadrilateral as the device records it.
ExtractedGlyph turned_glyph(const std::string& text, double ox, double oy, double angle) {
  ExtractedGlyph g;
  g.dx = std::cos(angle);
  g.dy = std::sin(angle);
  g.orientation = std::abs(g.dx) >= std::abs(g.dy) ? (g.dx >= 0 ? 0 : 2) : (g.dy > 0 ? 1 : 3);
  const double nx = -g.dy;  // towards the glyph's top
  const double ny = g.dx;
  const auto at = [&](double along, double up) {
    return std::pair(static_cast<float>(ox + along * g.dx - up * nx), static_cast<float>(oy + along * g.dy - up * ny));
  };
  const std::pair<float, float> corners[4] = {at(0, -2), at(6, -2), at(6, 8), at(0, 8)};
  Box box{1e9F, 1e9F, -1e9F, -1e9F};
  for (int k = 0; k < 4; ++k) {
    g.span.quad[2 * k] = corners[k].first;
    g.span.quad[2 * k + 1] = corners[k].second;
    box = {std::min(box[0], corners[k].first), std::min(box[1], corners[k].second),
           std::max(box[2], corners[k].first), std::max(box[3], corners[k].second)};
  }
  g.span.text = text;
  g.span.box = box;
  return g;
}

TEST(TextLayout, TextAlongACurveReadsAsOneRun) {
  // Ten glyphs turning 10 degrees each, then an upright word below them.
  std::vector<ExtractedGlyph> glyphs;
  double x = 100;
  double y = 100;
  const double step = 3.14159265358979 / 18;
  for (int i = 0; i < 10; ++i) {
    glyphs.push_back(turned_glyph(std::string(1, char('a' + i)), x, y, step * i));
    x += 6 * std::cos(step * i);
    y += 6 * std::sin(step * i);
  }
  glyphs.push_back(turned_glyph("z", 100, 300, 0));
  ExtractedPageText out;
  assemble_page_text(glyphs, 612, 792, out);
  std::string text;
  for (const TextSpan& s : out.spans) text += s.text;
  EXPECT_EQ(text, "abcdefghijz");
  ASSERT_EQ(out.line_ids.size(), 11u);
  for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(out.line_ids[i], out.line_ids[0]) << i;
  EXPECT_NE(out.line_ids[10], out.line_ids[0]);
}

// Three upright lines of 40 glyphs and a three-glyph vertical label
// (turned a quarter, reading down) at (x, y); the page's text.
std::string page_with_label(double x, double y) {
  std::vector<ExtractedGlyph> glyphs;
  for (int line = 0; line < 3; ++line) {
    for (int i = 0; i < 40; ++i) {
      glyphs.push_back(turned_glyph(std::string(1, char('a' + line)), 100 + 6 * i, 100 + 30 * line, 0));
    }
  }
  for (int i = 0; i < 3; ++i) glyphs.push_back(turned_glyph("v", x, y + 6 * i, 3.14159265358979 / 2));
  ExtractedPageText out;
  assemble_page_text(glyphs, 612, 792, out);
  std::string text;
  for (std::size_t k = 0; k < out.spans.size(); ++k) {
    if (k > 0 && out.line_ids[k] != out.line_ids[k - 1]) text += '\n';
    text += out.spans[k].text;
  }
  return text;
}

TEST(TextLayout, VerticalLabelsAmongUprightLines) {
  const std::string a(40, 'a');
  const std::string b(40, 'b');
  const std::string c(40, 'c');
  // Inside the upright text's area: written where a joint layout puts it.
  EXPECT_EQ(page_with_label(250, 136), a + "\n" + b + "\nvvv\n" + c);
  // Outside it: its own record, written in the order of the records' tops.
  EXPECT_EQ(page_with_label(500, 50), "vvv\n" + a + "\n" + b + "\n" + c);
}

TEST(TextLayout, PageAssemblyWritesRotatedTextAsItsOwnLines) {
  // Upright words, and a word turned a quarter (class 1) beside them.
  std::vector<ExtractedGlyph> glyphs;
  const auto add = [&](const std::string& t, Box b, double dx, double dy, std::uint64_t cls) {
    ExtractedGlyph g;
    g.dx = dx;
    g.dy = dy;
    g.orientation = cls;
    g.span = span(t, b[0], b[1], b[2], b[3]);
    glyphs.push_back(g);
  };
  add("u", {10, 10, 16, 20}, 1, 0, 0);
  add("p", {16, 10, 22, 20}, 1, 0, 0);
  add("v", {500, 300, 510, 306}, 0, 1, 1);
  add("w", {500, 306, 510, 312}, 0, 1, 1);
  ExtractedPageText out;
  assemble_page_text(glyphs, 612, 792, out);
  ASSERT_EQ(out.spans.size(), 4u);
  EXPECT_EQ(out.spans[0].text + out.spans[1].text, "up");
  EXPECT_EQ(out.spans[2].text + out.spans[3].text, "vw");
  EXPECT_EQ(out.line_ids, (std::vector<std::uint32_t>{0, 0, 1, 1}));
}

}  // namespace
