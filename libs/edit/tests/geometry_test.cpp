/*
 * Checks the text geometry helpers on runs, lines and operations built in memory, without opening
 * a document. Small builders fill in only the fields a test needs, and the rest keep their
 * defaults. The tests share no state and can run in any order. Expected values are mostly exact,
 * since the inputs are small numbers that need no rounding.
 */
#include "edit/text_geometry.hpp"

#include "fonts/pdf_font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnosta::edit {
namespace {

// Builds a horizontal run: both ends share y, and x0 and x1 are the start and end along the
// baseline.
TextRun run_at(double x0, double y, double x1, double size = 10) {
  TextRun r;
  r.baseline = {y, x0, x1, y};  // start y first
  r.font_size = size;
  r.text = "x";
  return r;
}

TEST(RunGeometry, BaselineFrames) {
  const TextRun upright = run_at(5, 7, 20);
  const BaselineFrame f = baseline_frame(upright);
  EXPECT_EQ(f.cos, 1);
  EXPECT_EQ(f.sin, 0);
  EXPECT_EQ(f.start_along, 5);
  EXPECT_EQ(f.start_across, 7);
  EXPECT_EQ(f.end_along, 20);

  TextRun vertical = upright;
  // The state is held through a pointer to const, so it is copied, changed and put back as a new
  // object. The upright run keeps its own state.
  TextState vertical_state = *vertical.state;
  vertical_state.writing_mode = 1;  // the default vertical advance, -1
  vertical.state = std::make_shared<const TextState>(vertical_state);
  const BaselineFrame v = baseline_frame(vertical);
  EXPECT_EQ(v.cos, 0);
  EXPECT_EQ(v.sin, -1);

  TextRun flat = upright;
  // The first two entries are zero, so the matrix gives the baseline no direction. The frame then
  // falls back to the horizontal one instead of dividing by a zero length.
  flat.text_matrix = {0, 0, 0, 1, 0, 0};
  EXPECT_EQ(baseline_frame(flat).cos, 1);
}

TEST(RunGeometry, Continuations) {
  const TextRun first = run_at(0, 100, 50);
  const TextRun next = run_at(53, 100, 80);
  // The gap is 53 - 50 = 3, more than the 1.5 passed in, so that argument is not a limit in plain
  // units. The gap is reported even when the run does not continue, as the next call shows.
  const Continuation wide = continues_baseline(run_reference(first), next, 1.5);
  EXPECT_TRUE(wide.continues);
  EXPECT_DOUBLE_EQ(wide.gap, 3);
  const Continuation none = continues_baseline(run_reference(first), next, 0);
  EXPECT_FALSE(none.continues);
  EXPECT_DOUBLE_EQ(none.gap, 3);
  // Same gap, but the second run sits 4 units higher, which is enough to break the baseline.
  EXPECT_FALSE(continues_baseline(run_reference(first), run_at(53, 104, 80), 1.5).continues);
  const std::vector<TextRun> pair = {first, next};
  EXPECT_EQ(pair_gap(pair), 3);
  std::vector<TextRun> blank = pair;
  blank[1].text = " ";
  // A run of blank text gives no gap, and neither does a span with fewer than two runs.
  EXPECT_FALSE(pair_gap(blank));
  EXPECT_FALSE(pair_gap(std::span(pair).first(1)));
}

TextLine line_with(Box box, std::vector<std::uint64_t> operations, std::uint64_t bt = 0) {
  TextLine l;
  l.page_box = box;
  l.operations = std::move(operations);
  l.text_object_operation = bt;
  return l;
}

TEST(LineExtents, IndicesOutsideAreSkipped) {
  const std::vector<TextLine> lines = {line_with({10, 0, 50, 10}, {3, 9}, 2), line_with({5, 20, 80, 30}, {12}, 11),
                                       line_with({std::nan(""), 40, 90, 50}, {}, 0)};
  // Index 7 is past the three lines and must be ignored by each function that gets this list.
  const std::vector<std::uint64_t> all = {0, 1, 2, 7};
  // With no lines selected the last argument comes back unchanged; otherwise the operations
  // decide, here 12 as the highest and 3 as the lowest.
  EXPECT_EQ(last_operation_index({}, lines, 4), 4U);
  EXPECT_EQ(last_operation_index(all, lines, 0), 12U);
  EXPECT_EQ(earliest_operation_index(all, lines, 99), 3U);  // operation indices, not the BT
  const std::vector<std::uint64_t> beyond = {5, 6};
  EXPECT_FALSE(lines_bounding_box(beyond, lines));
  // The third line's left edge is NaN and is passed over, giving 5 from the second line, while its
  // right edge 90 and top 50 still count.
  EXPECT_EQ(*lines_bounding_box(all, lines), (Box{5, 0, 90, 50}));
  EXPECT_EQ(lines_min_left(all, lines), 5);
  EXPECT_EQ(line_page_boxes(all, lines).size(), 3U);
  const std::vector<std::vector<std::uint64_t>> rows = {{0}, {1}};
  // Only the first row counts here: the second row's line reaches 80, yet the result is 50.
  // Without rows the result is minus infinity, the neutral start for a maximum.
  EXPECT_EQ(line_right_extent(rows, lines, 10, 1), 50);
  EXPECT_EQ(line_right_extent({}, lines, 10, 1), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(line_start_position(lines[0]), (std::pair<std::uint64_t, std::uint64_t>{0, 3}));
  // A line without operations has position 0 and does not fail.
  EXPECT_EQ(line_start_position(lines[2]), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  // Lines are matched by their first operation and come back in line order, whatever the order of
  // the set.
  EXPECT_EQ(lines_starting_in(lines, {12, 3}), (std::vector<std::uint64_t>{0, 1}));
}

TEST(LineExtents, CopiesKeepTheirOffsetsAndBoxCorners) {
  content::ContentOperation op = content::new_content_operation("Tj", {pdf::CosObject::string("a")});
  op.start = 10;
  op.end = 16;
  op.inline_image = content::InlineImage{{}, {1, 2}};
  std::vector<content::ContentOperation> out;
  extend_operations_cloned(out, std::span(&op, 1));
  ASSERT_EQ(out.size(), 1U);
  EXPECT_EQ(out[0].start, 10U);
  EXPECT_EQ(out[0].end, 16U);
  EXPECT_EQ(out[0].inline_image->data, (pdf::ByteBuffer{1, 2}));

  const fonts::PdfFont font = fonts::default_helvetica_font();
  // The baseline is at y = 2 and the size is 10, so the top is 2 plus ten times the ascent. Corner
  // 0 is the start at the top and corner 3 the end at the bottom.
  const auto corners = run_box_corners({1, 0, 0, 1, 0, 0}, 2, false, 10, &font, 0, {0, 30});
  EXPECT_EQ(corners[0], (Point{0, 2 + font.ascent * 10}));
  EXPECT_EQ(corners[3], (Point{30, 2 + font.descent * 10}));
  // In vertical writing the extent runs down y from -5 to -20, and the 4 is applied to both sides
  // of x. No font is needed for this case.
  const auto vertical = run_box_corners({1, 0, 0, 1, 0, 0}, 0, true, 10, nullptr, 4, {-5, -20});
  EXPECT_EQ(vertical[0], (Point{-4, -5}));
  EXPECT_EQ(vertical[3], (Point{4, -20}));

  std::set<pdf::CosObjectId> ids;
  collect_reference_ids({pdf::CosObject::reference(4, 0), pdf::CosObject::integer(1), pdf::CosObject::reference(9, 2)},
                        ids);
  EXPECT_EQ(ids, (std::set<pdf::CosObjectId>{{4, 0}, {9, 2}}));
}

TEST(CharacterTests, SeparatorsAndLineGaps) {
  for (char32_t c : {U'\n', U'\r', U'\x1C', U'\x85', U'\u2028', U'\u2029'}) {
    EXPECT_TRUE(is_line_separator(c)) << static_cast<std::uint32_t>(c);
  }
  EXPECT_FALSE(is_line_separator(U' '));
  std::vector<TextLine> lines(3);
  lines[0].font_size = 0;
  lines[0].text = "a b";
  lines[1].font_size = 12;
  lines[1].text = "one  two\tthree";
  lines[2].font_size = 9;
  const std::vector<std::uint64_t> indices = {9, 0, 1, 2};
  EXPECT_EQ(first_sized_line_gaps(indices, lines), (std::pair<double, std::uint64_t>{12, 2}));
  const std::vector<std::uint64_t> none = {0};
  EXPECT_FALSE(first_sized_line_gaps(none, lines));
}

}  // namespace
}  // namespace varnosta::edit
