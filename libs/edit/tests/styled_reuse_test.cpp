/*
 * Tests which parts of an edited paragraph can stay as they are on the page and which operations
 * have to be rewritten. New lines are first compared with the old rows, then narrowed to those
 * that may be kept, and the flags go on to decide which operations are removed and which rows are
 * checked and measured. Some tests use hand-made paragraphs, while the operation tests read real
 * content streams, so that lines and operations refer to the same page.
 */
#include "edit/styled_reuse.hpp"

#include "edit/page_text.hpp"
#include "edit/paragraphs.hpp"
#include "fonts/pdf_font.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnosta::edit {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Ranges are the start and end of the new lines within the new text. A line counts as unchanged
// when its text equals the old row at the same index, even if its offset moved: after the shorter
// middle row the last line starts at 15 instead of 16 and is still unchanged. A line without an
// old row counts as changed.
TEST(StyledReuse, UnchangedAndKeepableLines) {
  TextParagraph p;
  p.text = "aaa bbb\nccc ddd\neee fff";
  p.rows = {{0}, {1}, {2}};
  struct Case {
    const char* name;
    std::string text;
    Ranges ranges;
    std::vector<bool> expected;
  };
  const std::vector<Case> cases = {
      {"a word of the same length in the middle row", "aaa bbb\nccc xxx\neee fff", {{0, 7}, {8, 15}, {16, 23}},
       {true, false, true}},
      {"a shorter middle row", "aaa bbb\nccc dd\neee fff", {{0, 7}, {8, 14}, {15, 22}}, {true, false, true}},
      {"lines cut elsewhere", "aaa bbb\nccc ddd\neee fff", {{0, 4}, {4, 15}, {16, 23}}, {false, false, true}},
      {"a row added after the last", "aaa bbb\nccc ddd\neee fff\nggg", {{0, 7}, {8, 15}, {16, 23}, {24, 27}},
       {true, true, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unchanged_line_flags(p, c.text, c.ranges, c.ranges.size()), c.expected) << c.name;
  }
  // The paragraph's text has more line feeds than it has rows.
  TextParagraph two_rows = p;
  two_rows.rows.pop_back();
  // With three pieces of text for two rows, text and rows cannot be paired, so no line counts as
  // unchanged, although the text is the same.
  EXPECT_EQ(unchanged_line_flags(two_rows, p.text, cases[0].ranges, 3), (std::vector<bool>{false, false, false}));

  // Keepable: unchanged, of the page's own lines, keeping its alignment.
  StyledLines lines(4);
  lines[0].chars = {{0, U'a', "F1"}};
  lines[1].chars = {{1, U'c', "F1"}, {5, U'c', "F1"}};  // a restyled copy (5) among the page's 5 lines
  lines[2].chars = {{2, U'e', "F1"}};
  lines[2].hard = 1;
  lines[3].chars = {{2, U'g', "F1"}};
  lines[3].hard = 2;
  StyledTextRequest request;
  request.row_alignments = {4, 0};
  const std::vector<bool> unchanged = {true, true, true, false};
  const auto keepable = keepable_line_flags(unchanged, lines, 5, request);
  EXPECT_EQ(keepable, (std::vector<bool>{true, false, false, false}));
  request.row_alignments.clear();
  EXPECT_EQ(keepable_line_flags(unchanged, lines, 5, request), (std::vector<bool>{true, false, true, false}));

  TextParagraph rows;
  rows.rows = {{3, 4}, {5}, {6}};
  const std::vector<std::uint64_t> before = {1}, after = {9};
  EXPECT_EQ(kept_run_indices(before, after, std::vector<bool>{true, false, true}, 1, rows),
            (std::unordered_set<std::uint64_t>{1, 5, 9}));
}

// Reads one content stream twice, as text lines and as parsed operations, so the operation indices
// in the lines can be looked up in operations. document must stay declared before content: members
// are initialised in that order, and text is moved away by the second. If the page cannot be read,
// lines and paragraph stay empty.
struct Page {
  pdf::CosDocument document;
  std::string content;
  std::vector<TextLine> lines;
  TextParagraph paragraph;
  std::vector<content::ContentOperation> operations;
  explicit Page(std::string text) : document(edit_testing::page_document(text)), content(std::move(text)) {
    auto read = page_text_blocks(document, 0);
    if (read) lines = std::move(*read);
    const auto grouped = group_text_runs(lines, true);
    if (!grouped.empty()) paragraph = grouped.front();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
    operations = content::parse_content(bytes, {}).operations;
  }
};

TEST(StyledReuse, OperationSpan) {
  for (const bool quoted : {false, true}) {
    // Both streams draw the same two lines. The ' operator moves to the next line and shows text
    // in one step, while the other stream has a Td of its own for the move.
    Page page(quoted ? "BT /F1 12 Tf 14 TL 72 700 Td (aaa) Tj (bbb) ' ET"
                     : "BT /F1 12 Tf 72 700 Td (aaa) Tj 0 -14 Td (bbb) Tj ET");
    ASSERT_EQ(page.paragraph.lines.size(), 2u) << quoted;
    const std::uint64_t first = page.paragraph.lines[0], second = page.paragraph.lines[1];
    std::vector<bool> keepable = {true, false};
    const RewriteSpan span =
        rewrite_operation_span(page.paragraph.lines, page.lines, 0, page.operations, {first}, keepable);
    EXPECT_EQ(span.anchor, second) << quoted;
    for (const std::uint64_t op : page.lines[second].operations) EXPECT_TRUE(span.removed.contains(op)) << quoted;
    // The first line is passed as kept, yet its operations go as well in the quoted case. The
    // flags in keepable are changed to match, so callers have to read them again after the call.
    for (const std::uint64_t op : page.lines[first].operations) EXPECT_EQ(span.removed.contains(op), quoted) << quoted;
    // A changed line shown by ' takes the whole paragraph with it.
    EXPECT_EQ(keepable, (std::vector<bool>{!quoted, false})) << quoted;
    EXPECT_EQ(span.first_operation, page.lines[second].operations.front());
    // Text remains ahead of the rewritten part only if the first line was really kept.
    EXPECT_EQ(span.text_shown_before, !quoted) << quoted;
  }
  // Nothing kept: every line goes, the last is the anchor.
  Page page("BT /F1 12 Tf 72 700 Td (aaa) Tj 0 -14 Td (bbb) Tj ET");
  std::vector<bool> keepable = {true, true};
  // The set of kept lines decides, not the flags passed in: both start as true and come back
  // false.
  const RewriteSpan span = rewrite_operation_span(page.paragraph.lines, page.lines, 0, page.operations, {}, keepable);
  EXPECT_EQ(span.anchor, page.paragraph.lines[1]);
  EXPECT_EQ(keepable, (std::vector<bool>{false, false}));
  EXPECT_FALSE(span.text_shown_before);
}

TEST(StyledReuse, ContextualRowsAndRuns) {
  StyledLines lines(3);
  lines[0].chars = {{0, 0x0E01, "F1"}, {1, 0x0E02, "F1"}};  // Thai from two sources
  lines[1].chars = {{0, U'a', "F1"}, {1, U'b', "F2"}};      // Latin, mixed
  lines[2].chars = {{0, 0x0E01, "F1"}, {0, 0x0E02, "F1"}};
  // Row 0 is Thai text drawn from two sources, which is refused. Mixed Latin in row 1 is accepted,
  // and so is Thai from a single source in row 2. A true flag marks a kept row, which is skipped,
  // so the next check passes.
  EXPECT_EQ(check_contextual_rows(lines, std::vector<bool>{false, false, false}).error().text(),
            mixed_contextual_message);
  EXPECT_TRUE(check_contextual_rows(lines, std::vector<bool>{true, false, false}));

  // Runs of a Latin line: no shaped row, but widths and advances.
  const pdf::CosDocument document = edit_testing::page_document("");
  const pdf::CosDictionary no_fonts;
  ThaiShapingContext shaping;
  TextLine line;
  line.font_size = 10;
  line.scale = 1;
  line.style.horizontal_scale = 1;
  // The characters name sources 0 and 1, so two lines are needed.
  const std::vector<TextLine> source = {line, line};
  PageFonts fonts;
  fonts["F1"] = std::make_shared<fonts::PdfFont>(fonts::default_helvetica_font());
  fonts["F2"] = fonts["F1"];
  StyledTextRequest request;
  StyledMeasureContext widths;
  widths.lines = source;
  widths.default_line = &source[0];
  widths.fonts = &fonts;
  widths.request = &request;
  const auto runs = measure_and_shape_runs(document, no_fonts, shaping, lines, std::vector<bool>{true, false, true},
                                           widths);
  ASSERT_TRUE(runs) << runs.error().text();
  EXPECT_TRUE(runs->shaped.empty());
  ASSERT_EQ(runs->widths.size(), 2u);
  EXPECT_NEAR(runs->widths.at({1, 0}), 5.56, 1e-9);
  EXPECT_NEAR(runs->widths.at({1, 1}), 5.56, 1e-9);
  EXPECT_EQ(runs->advances.at({1, 1}).size(), 1u);
}

}  // namespace
}  // namespace varnosta::edit
