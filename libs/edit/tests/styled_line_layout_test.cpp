/*
 * Tests how styled text is fitted to its old boxes, how a paragraph's indent is read from its
 * rows, and how text is broken into lines. Expected values come from real Helvetica widths at 10
 * pt, where "a" and "b" are 5.56 wide, so the numbers can be worked out by hand. Fit scales
 * compare a line's measured width with its page box, and indents use the boxes alone. The breaking
 * tests share one measuring setup, and the lines they produce are then measured again.
 */
#include "edit/styled_line_layout.hpp"

#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::edit {
namespace {

// One line of Helvetica at 10 pt, as the page text reader gives it.
TextLine helvetica_line(std::string text, double box_width) {
  TextLine line;
  line.text = std::move(text);
  line.font_resource = "F1";
  line.style.font_resource = "F1";
  line.style.font_size = 10;
  line.style.horizontal_scale = 1;
  line.font_size = 10;
  line.scale = 1;
  // The box is as wide as the test asks, not as wide as the text, and that difference is what a
  // fit scale makes up for.
  line.page_box = {72, 700, 72 + box_width, 710};
  return line;
}

// The scale is the box width over the measured width, held between 0.5 and 2: 11.12 / 5.56 gives
// 2, 16.68 would give 3 and is cut to 2, and 1.39 would give 0.25 and is raised to 0.5.
TEST(StyledLineLayout, FitScales) {
  PageFonts fonts;
  fonts["F1"] = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
  // "a" is 5.56 pt wide at 10 pt.
  std::vector<TextLine> lines = {helvetica_line("a", 11.12), helvetica_line("a", 16.68), helvetica_line("a", 1.39),
                                 helvetica_line("a", 11.12), helvetica_line("a", 11.12)};
  // This font is not loaded, so the line cannot be measured and gets no entry at all, rather than
  // a scale of 1.
  lines[3].font_resource = "F9";
  lines[4].ctm = content::Matrix{2, 0, 0, 2, 0, 0};  // twice as large on the page: fits as it is
  SpaceAdvanceCache spaces;
  std::unordered_map<std::uint64_t, StyleRange> styles;
  FitScales scales = fit_scale_by_line(lines, fonts, {}, styles, spaces);
  EXPECT_EQ(scales.size(), 4u);
  EXPECT_NEAR(scales.at(0), 2, 1e-9);
  EXPECT_EQ(scales.at(1), 2);
  EXPECT_EQ(scales.at(2), 0.5);
  EXPECT_FALSE(scales.contains(3));
  EXPECT_NEAR(scales.at(4), 1, 1e-9);
  // A range with a font of its own, or the request's font resource, keeps 1.
  styles[0].font_choice = FontChoice{};
  EXPECT_EQ(fit_scale_by_line(lines, fonts, {}, styles, spaces).at(0), 1);
  StyledTextRequest own;
  own.font_resource = "F1";
  // Without the font resource in the request this line had scale 2.
  EXPECT_EQ(fit_scale_by_line(lines, fonts, own, {}, spaces).at(1), 1);

  // Invisible text: carried over to the paragraph's size.
  apply_fit_scale_to_sizes(scales, lines, false, 20);
  EXPECT_EQ(scales.at(1), 2);
  // The scales are multiplied by the line's size over the paragraph's, 10 / 20, so 2 becomes 1 and
  // 0.5 becomes 0.25. The lower limit of 0.5 no longer holds after this step. With false, as
  // above, nothing changes.
  apply_fit_scale_to_sizes(scales, lines, true, 20);
  EXPECT_EQ(scales.at(1), 1);
  EXPECT_EQ(scales.at(2), 0.25);
}

TEST(StyledLineLayout, ParagraphIndent) {
  struct Case {
    const char* name;
    std::vector<Box> rows;
    double width;
    ParagraphIndent expected;
  };
  // The expected values are the indent, whether the first row is the one set in, and whether that
  // row is centred. In the centred case both sides have the same gap, 250 - 72 = 178 and 540 - 362
  // = 178. Later rows at 92 and 110 disagree, so no indent is taken.
  const std::vector<Case> cases = {
      {"later rows 20 in", {{72, 700, 540, 710}, {92, 686, 540, 696}}, 300, {20, false, false}},
      {"too wide an indent for the width", {{72, 700, 540, 710}, {92, 686, 540, 696}}, 50, {0, false, false}},
      {"first row 20 in", {{92, 700, 540, 710}, {72, 686, 540, 696}, {72, 672, 300, 682}}, 300, {20, true, false}},
      {"inconsistent rows", {{72, 700, 540, 710}, {92, 686, 540, 696}, {110, 672, 300, 682}}, 300, {0, false, false}},
      {"centred first row", {{250, 700, 362, 710}, {72, 686, 540, 696}}, 300, {0, false, true}},
      {"centred but only 0.5 in", {{72.5, 700, 539.5, 710}, {72, 686, 540, 696}}, 300, {0, false, false}},
      {"one row", {{92, 700, 540, 710}}, 300, {0, false, false}},
  };
  for (const Case& c : cases) {
    TextParagraph p;
    std::vector<TextLine> lines;
    for (const Box& b : c.rows) {
      TextLine line;
      line.page_box = b;
      // The row gets the index its line is about to have, so this must come before the line is
      // added.
      p.rows.push_back({lines.size()});
      lines.push_back(line);
    }
    // All cases share this box. The single row at 92 is thus 20 in from its left edge and still
    // gives no indent, as there is no other row to compare it with.
    p.page_box = {72, 672, 540, 710};
    EXPECT_EQ(detect_paragraph_indent(p, lines, c.width), c.expected) << c.name;
  }
}

// Gives the breaking tests one source line of size 10 and one font. The measure points at the
// context, which points at other members, so the object has to stay where it was built.
struct Measuring {
  pdf::CosDocument document = edit_testing::page_document("");
  pdf::CosDictionary no_fonts;
  ThaiShapingContext shaping;
  std::vector<TextLine> lines = {helvetica_line("", 0)};
  PageFonts fonts;
  StyledTextRequest request;
  StyledMeasureContext widths;
  StyledCharsMeasure measure;
  Measuring() {
    fonts["F1"] = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
    widths.lines = lines;
    widths.default_line = &lines[0];
    widths.fonts = &fonts;
    widths.request = &request;
    measure = StyledCharsMeasure{&document, &no_fonts, &shaping, &widths, {}};
  }
};

// Every character comes from source 0, the one line that Measuring holds.
std::vector<StyledChar> styled(std::u32string_view text) {
  std::vector<StyledChar> out;
  for (const char32_t c : text) out.push_back({0, c, "F1"});
  return out;
}

std::u32string text_of(const StyledLine& line) {
  std::u32string out;
  for (const StyledChar& c : line.chars) out.push_back(c.code);
  return out;
}

TEST(StyledLineLayout, LineBreaking) {
  const Measuring m;
  // start and end are positions in the input, and dropped counts the spaces left out at a wrap, so
  // a wrapped line starts at end + dropped. soft marks a line that continues the one before, and
  // hard counts the line breaks before it. In "a\naaa bbb" the last line starts at 5 + 1 = 6, is
  // soft and has hard 1.
  struct Expected {
    std::u32string text;
    std::size_t start, end, dropped;
    bool soft;
    std::uint64_t hard;
  };
  struct Case {
    const char* name;
    std::u32string text;
    double first_indent, break_indent, width;
    std::vector<Expected> lines;
  };
  // "aaa" and "bbb" are 16.68 pt wide, a space 2.78, a hyphen 3.33.
  const std::vector<Case> cases = {
      {"0.5 pt over stays", U"aaa bbb", 0, 0, 35.64, {{U"aaa bbb", 0, 7, 0, false, 0}}},
      {"0.6 pt over moves", U"aaa bbb", 0, 0, 35.54, {{U"aaa", 0, 3, 1, false, 0}, {U"bbb", 4, 7, 0, true, 0}}},
      {"two spaces dropped", U"aaa  bbb", 0, 0, 20, {{U"aaa", 0, 3, 2, false, 0}, {U"bbb", 5, 8, 0, true, 0}}},
      {"first indent narrows the first line", U"aaa bbb", 5, 0, 40,
       {{U"aaa", 0, 3, 1, false, 0}, {U"bbb", 4, 7, 0, true, 0}}},
      {"break indent narrows the line after a break", U"a\naaa bbb", 0, 5, 40,
       {{U"a", 0, 1, 0, false, 0}, {U"aaa", 2, 5, 1, false, 1}, {U"bbb", 6, 9, 0, true, 1}}},
      {"a wrap after a hyphen", U"aaa-bbb", 0, 0, 25, {{U"aaa-", 0, 4, 0, false, 0}, {U"bbb", 4, 7, 0, true, 0}}},
      {"a first word wider than the line stays", U"aaabbbaaa", 0, 0, 10, {{U"aaabbbaaa", 0, 9, 0, false, 0}}},
      {"line breaks: one empty line, none at the end", U"a\r\n\nb\n",  0, 0, 100,
       {{U"a", 0, 2, 0, false, 0}, {U"", 3, 3, 0, false, 1}, {U"b", 4, 5, 0, false, 2}}},
  };
  for (const Case& c : cases) {
    const auto chars = styled(c.text);
    // "aaa bbb" is 36.14 wide and may exceed the width by 0.5. In both indent cases 40 - 5 leaves
    // 35, which is 1.14 too little, so the second word moves down.
    const auto lines = break_styled_lines(chars, c.first_indent, c.break_indent, m.measure, c.width);
    ASSERT_TRUE(lines) << c.name;
    // The loop below indexes the result by the expected lines, so the counts have to agree first.
    ASSERT_EQ(lines->size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const StyledLine& got = (*lines)[i];
      const Expected& want = c.lines[i];
      EXPECT_TRUE(text_of(got) == want.text && got.start == want.start && got.end == want.end &&
                  got.dropped == want.dropped && got.soft == want.soft && got.hard == want.hard)
          << c.name << ", line " << i << ": " << got.start << "-" << got.end << " dropped " << got.dropped
          << " soft " << got.soft << " hard " << got.hard;
    }
  }
  const auto broken = break_styled_lines(styled(U"aaa bbb"), 0, 0, m.measure, 20);
  const auto widths = measure_styled_lines(*broken, m.measure);
  ASSERT_TRUE(widths);
  ASSERT_EQ(widths->size(), 2u);
  // The space dropped at the wrap is not measured, or this would be 16.68 + 2.78 = 19.46.
  EXPECT_NEAR((*widths)[0], 16.68, 1e-9);
  EXPECT_NEAR((*widths)[1], 16.68, 1e-9);
}

}  // namespace
}  // namespace varnosta::edit
