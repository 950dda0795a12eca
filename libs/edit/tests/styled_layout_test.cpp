/*
 * Tests the measuring and line rules behind styled text. Widths are looked up through a context
 * that ties together source lines, loaded fonts, the request and a cache of space advances, and
 * the tests change one of these at a time and measure again. The rules for breaks, justified
 * lines, spaces and largest sizes are run on small hand-made lines. A character carries the index
 * of its source line and a font name, and most lookups start from these two.
 */
#include "edit/styled_layout.hpp"
#include "edit/styled_request.hpp"

#include "fonts/font_reader.hpp"
#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace varnosta::edit {
namespace {

TEST(StyledRequest, DefaultsAndEquality) {
  const StyledTextRequest request;
  EXPECT_EQ(request.mark, 0);
  EXPECT_EQ(request.alignment, 4);
  EXPECT_TRUE(request.ranges.empty() && request.sources.empty() && request.row_alignments.empty());
  EXPECT_FALSE(request.font_size || request.font_resource || request.offset || request.cover_span);
  StyledTextRequest other;
  EXPECT_TRUE(styled_requests_equal(request, other));
  // One added range is enough to make two otherwise default requests differ.
  other.ranges.push_back({0, 3, FontChoice{true, 1, false}, std::nullopt, 12.0});
  EXPECT_FALSE(styled_requests_equal(request, other));
}

// The text matrix repeats the scale, so both ways of finding a line's scale agree unless a test
// sets them apart.
TextLine line(double size = 10, double scale = 1) {
  TextLine l;
  l.font_size = size;
  l.scale = scale;
  l.style.horizontal_scale = 1;
  l.text_matrix = {scale, 0, 0, scale, 0, 0};
  return l;
}

// Ties a measuring context to a document with two subsets of one font. The extra objects are
// numbered from 6 in list order, and the strings refer to each other by number (8 0 R, 9 0 R), so
// reordering them breaks the references. S1 maps just the letter A and has no code for a space; S2
// has the same base name under another tag and a space 280 wide. The context points at members of
// this object, so a copied Fixture would still point into the first one.
struct Fixture {
  pdf::CosDocument document = edit_testing::page_document(
      "", "",
      {"<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Sub /Encoding /Identity-H /DescendantFonts [8 0 R] "
       "/ToUnicode 9 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /GHIJKL+Sub /FirstChar 32 /LastChar 32 /Widths [280] >>",
       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Sub /CIDSystemInfo << /Registry (Adobe) /Ordering "
       "(Identity) /Supplement 0 >> /DW 500 >>",
       edit_testing::stream_object("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                                       "1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                       "1 beginbfchar <0041> <0041> endbfchar endcmap CMapName currentdict "
                                       "/CMap defineresource pop end end")});
  PageFonts fonts;
  pdf::CosDictionary entries;
  std::vector<TextLine> lines = {line()};
  TextLine fallback = line();
  StyledTextRequest request;
  SpaceAdvanceCache spaces;
  StyledMeasureContext context;
  Fixture() {
    fonts["F1"] = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
    fonts["S1"] = std::make_shared<fonts::PdfFont>(
        fonts::load_pdf_font(document, *pdf::get_object(document, 6, 0)->as_dictionary()));
    pdf::dict_set(entries, "F1", pdf::CosObject::reference(5, 0));
    pdf::dict_set(entries, "S1", pdf::CosObject::reference(6, 0));
    // S2 is listed here but not loaded into fonts, so its space width can be found only by way of
    // these entries.
    pdf::dict_set(entries, "S2", pdf::CosObject::reference(7, 0));
    spaces.document = &document;
    spaces.font_entries = &entries;
    context.lines = lines;
    context.default_line = &fallback;
    context.fonts = &fonts;
    context.request = &request;
    context.spaces = &spaces;
  }
  double width(char32_t c, std::uint64_t source = 0, const char* font = "F1") {
    return styled_char_width(context, {source, c, font});
  }
};

// The steps build on each other: a setting is cleared before the next one is measured, or it would
// still be part of the result.
TEST(StyledWidths, SizesScalesAndSpacing) {
  Fixture f;
  const double a = f.width(U'a');  // Helvetica 'a' 556 at size 10
  EXPECT_NEAR(a, 5.56, 1e-9);
  EXPECT_EQ(f.width(U'a', 0, "Nope"), 0);
  f.context.ranges[0].font_size = 0.05;
  EXPECT_NEAR(f.width(U'a'), 0.0556, 1e-9);  // as size 0.1
  f.context.ranges.clear();
  f.request.horizontal_scale = 5000;
  // The scale is a percentage held to at most 1000, so 5000 gives ten times the width. In the same
  // way 2 is raised to 10 percent below.
  EXPECT_NEAR(f.width(U'a'), a * 10, 1e-9);
  f.request.horizontal_scale = 2;
  EXPECT_NEAR(f.width(U'a'), a * 0.1, 1e-9);
  f.request.horizontal_scale.reset();
  f.request.char_spacing = 1;
  EXPECT_NEAR(f.width(U'a'), a + 1, 1e-9);
  f.request.char_spacing.reset();
  f.lines[0].style.word_spacing = 3;
  f.context.lines = f.lines;
  EXPECT_NEAR(f.width(U' '), 2.78 + 3, 1e-9);
  // Justified text leaves out the line's word spacing, so the space falls back to its bare 2.78.
  f.context.justified = true;
  EXPECT_NEAR(f.width(U' '), 2.78, 1e-9);
  f.context.fit_scales[0] = 0.5;
  EXPECT_NEAR(f.width(U'a'), a * 0.5, 1e-9);
  // A source past the lines takes the default line.
  f.fallback.font_size = 20;
  // Source 9 does not exist, so size 20 applies: 0.556 * 20 = 11.12. The fit scale of 0.5 belongs
  // to source 0 and plays no part.
  EXPECT_NEAR(f.width(U'a', 9), 11.12, 1e-9);
}

// S1 cannot give a space width itself, so the 280 of S2 is used, as 0.28 of the font size. The
// second lookup must leave fonts_read unchanged, which shows that the answer came from the cache.
TEST(StyledWidths, SpaceAdvanceFromASisterSubsetReadOnce) {
  Fixture f;
  const fonts::PdfFont& sub = *f.fonts["S1"];
  EXPECT_FALSE(font_space_width(sub));
  EXPECT_NEAR(cached_space_advance(f.spaces, "S1", sub), 0.28, 1e-12);
  const std::uint64_t reads = f.spaces.fonts_read;
  EXPECT_GT(reads, 0U);
  EXPECT_NEAR(cached_space_advance(f.spaces, "S1", sub), 0.28, 1e-12);
  EXPECT_EQ(f.spaces.fonts_read, reads);
  pdf::CosDictionary only_own;
  pdf::dict_set(only_own, "S1", pdf::CosObject::reference(6, 0));
  // With no sister subset among the entries, the advance falls back to a fixed 0.33.
  EXPECT_DOUBLE_EQ(space_advance_for_font(f.document, only_own, sub), 0.33);
  EXPECT_DOUBLE_EQ(space_advance_for_font(f.document, pdf::CosDictionary{}, sub), 0.33);
  EXPECT_NEAR(*font_space_width(fonts::default_helvetica_font()), 0.278, 1e-12);
}

TEST(StyledWidths, BaselineScale) {
  TextLine l = line(10, 7);
  l.text_matrix = {3, 4, 0, 1, 0, 0};
  // The length of the matrix's first row, from 3 and 4, wins over the line's own scale of 7. That
  // scale counts only once the row is zero.
  EXPECT_DOUBLE_EQ(baseline_scale(l), 5);
  l.text_matrix = {0, 0, 0, 1, 0, 0};
  EXPECT_DOUBLE_EQ(baseline_scale(l), 7);
}

TEST(LineRules, ThaiBreaks) {
  // Positions are byte offsets and each letter takes three bytes, so 3 lies between the letters, 1
  // lies inside the first, and 0 and 6 are the ends, where no break is offered.
  const std::string ko_kho = "\u0E01\u0E02";
  EXPECT_TRUE(thai_break_allowed(ko_kho, 3));
  EXPECT_FALSE(thai_break_allowed(ko_kho, 0));
  EXPECT_FALSE(thai_break_allowed(ko_kho, 6));
  EXPECT_FALSE(thai_break_allowed(ko_kho, 1));
  EXPECT_FALSE(thai_break_allowed("\u0E01\u0E31", 3));  // a vowel sign stays
  EXPECT_FALSE(thai_break_allowed("\u0E01\u0E48", 3));  // a tone mark stays
  EXPECT_FALSE(thai_break_allowed("\u0E40\u0E01", 3));  // after a leading vowel
  // One Thai neighbour is enough, but brackets still keep to their text in the last two checks.
  EXPECT_TRUE(thai_break_allowed("a\u0E01", 1));
  EXPECT_FALSE(thai_break_allowed("ab", 1));
  EXPECT_FALSE(thai_break_allowed("\u0E01)", 3));
  EXPECT_FALSE(thai_break_allowed("(\u0E01", 1));
}

TEST(LineRules, SetsHaveTheirSizes) {
  std::size_t starts = 0, ends = 0;
  // Counts over all 16-bit code points, so adding or losing a single character in either set fails
  // here.
  for (char32_t c = 0; c < 0x10000; ++c) {
    starts += cannot_start_line(c) ? 1 : 0;
    ends += cannot_end_line(c) ? 1 : 0;
  }
  EXPECT_EQ(starts, 117U);
  EXPECT_EQ(ends, 27U);
}

std::vector<StyledChar> chars(std::string_view text, std::uint64_t source, const char* font) {
  std::vector<StyledChar> out;
  // Takes one byte as one character, so the text must be ASCII.
  for (char c : text) out.push_back({source, static_cast<char32_t>(c), font});
  return out;
}

TEST(LineRules, JustifiedLines) {
  const std::vector<std::vector<StyledChar>> lines = {chars("a b", 0, "F"), chars("c d", 0, "F"), chars("e f", 0, "F"),
                                                      chars("gh", 0, "F")};
  const std::vector<std::uint64_t> hard = {0, 0, 0, 1};
  const std::vector<bool> soft = {false, true, true, false};
  EXPECT_EQ(justified_lines(lines, hard, {}, 3, soft), (std::vector<bool>{true, true, false, false}));
  // One entry per hard line: 0 overrides the paragraph's alignment of 3 for the first three lines,
  // while an entry of 4, further down, leaves it in force.
  const std::vector<std::uint8_t> rows = {0, 3};
  EXPECT_EQ(justified_lines(lines, hard, rows, 3, soft), (std::vector<bool>{false, false, false, false}));
  const std::vector<std::uint8_t> natural = {4};
  EXPECT_EQ(justified_lines(lines, hard, natural, 3, soft), (std::vector<bool>{true, true, false, false}));
}

TEST(LineRules, SpacesTakeANeighboursStyle) {
  Fixture f;
  // "A" in S1 (no space code), spaces in S1, words in F1 and S1.
  std::vector<std::vector<StyledChar>> lines = {{{2, U' ', "S1"}, {1, U'x', "F1"}, {5, U' ', "S1"}, {3, U'A', "S1"}},
                                                {{4, U' ', "Other"}}};
  const auto changes = style_spaces_from_neighbours(lines, f.fonts);
  EXPECT_EQ(lines[0][0], (StyledChar{1, U' ', "F1"}));  // the following word's
  EXPECT_EQ(lines[0][2], (StyledChar{1, U' ', "F1"}));  // the preceding word's
  // The changes keep the source a space had before, and stay empty for characters left alone.
  EXPECT_EQ(changes[0][0], 2U);
  EXPECT_EQ(changes[0][2], 5U);
  EXPECT_FALSE(changes[0][1]);
  EXPECT_EQ(lines[1][0].font_resource, "Other");
  EXPECT_FALSE(changes[1][0]);
}

TEST(LineRules, LargestFontSize) {
  std::vector<TextLine> lines = {line(10), line(std::nan("")), line(14)};
  std::vector<StyleRange> ranges(2);
  ranges[1].font_size = 18;
  const std::vector<std::uint64_t> indices = {0, 1, 9};
  EXPECT_EQ(largest_font_size(0, indices, lines, {}), 10);
  EXPECT_EQ(largest_font_size(0, indices, lines, ranges), 18);
  const std::vector<std::uint64_t> last = {2};
  // A starting value of NaN must not spread into the result either.
  EXPECT_EQ(largest_font_size(std::nan(""), last, lines, {}), 14);
}

}  // namespace
}  // namespace varnosta::edit
