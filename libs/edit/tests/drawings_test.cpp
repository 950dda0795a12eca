/*
 * Checks how the painted paths of a page are listed, moved and deleted, by feeding short content
 * strings through page_document and comparing boxes, flags and the rewritten content. The listing,
 * moves and deletions refer to a path by its number in page order, starting at 0. Moves and
 * deletions change the document in place, so each case builds its own, and after a refusal the
 * content must be what it was. Content is compared byte for byte, spaces included, which shows
 * that nothing around a changed path is rewritten.
 */
#include "edit/drawings.hpp"

#include "edit/content_core.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::page_document;
using edit_testing::stream_object;

// Joins every stream of the first page, each followed by a bar, so the expected strings for a
// single stream end in one bar. The page must exist and be decodable.
std::string first_part(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  auto parts = read_page_content(document, page->dictionary);
  std::string out;
  for (const ContentPart& part : *parts) out += std::string(part.data.begin(), part.data.end()) + "|";
  return out;
}

// A stroked box grows by half the line width in page units. Under a scale of 2 the line from 0 to
// 10 reaches 20 and its width 1 becomes 2, so the box runs from -1 to 21. Under 0.1 half the width
// would be 0.05, but the box grows by 0.25, the least amount used.
TEST(PageDrawings, ListingTable) {
  struct Case {
    const char* content;
    std::vector<DrawingSummary> expected;
  };
  // A curve's box takes in its control points, hence -4 to 9 in the filled row. A path that is
  // neither painted nor clipping, one that meets a text object, or one with an operand that is no
  // number gives no entry.
  const std::vector<Case> cases = {
      {"2 0 0 2 0 0 cm 0 0 m 10 10 l S", {{{-1, -1, 21, 21}, true, false, false}}},
      // A cm with more operands is read by its last six, as viewers read it.
      {"9 2 0 0 2 0 0 cm 0 0 m 10 10 l S", {{{-1, -1, 21, 21}, true, false, false}}},
      {"q 4 w 0 0 m 10 0 l S Q 0 0 m 10 0 l S",
       {{{-2, -2, 12, 2}, true, false, false}, {{-0.5, -0.5, 10.5, 0.5}, true, false, false}}},
      {"0.1 0 0 0.1 0 0 cm 0 0 m 10 0 l S", {{{-0.25, -0.25, 1.25, 0.25}, true, false, false}}},
      {"10 20 30 40 re W n", {{{10, 20, 40, 60}, false, false, true}}},
      {"10 20 30 40 re n", {}},
      {"0 0 m 5 9 10 -4 20 0 c f", {{{0, -4, 20, 9}, false, true, false}}},
      {"BT 0 0 m 10 10 l S ET", {}},
      {"0 0 m 10 10 l BT ET S", {}},
      {"0 0 m /x 10 l S", {}},
      {"1 1 10 10 re B*", {{{0.5, 0.5, 11.5, 11.5}, true, true, false}}},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = page_document(c.content);
    auto list = list_page_drawings(document, 0);
    ASSERT_TRUE(list) << c.content << ": " << list.error().text();
    ASSERT_EQ(list->size(), c.expected.size()) << c.content;
    for (std::size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ((*list)[i].bounding_box, c.expected[i].bounding_box) << c.content;
      EXPECT_EQ((*list)[i].stroked, c.expected[i].stroked) << c.content;
      EXPECT_EQ((*list)[i].filled, c.expected[i].filled) << c.content;
      EXPECT_EQ((*list)[i].clipping, c.expected[i].clipping) << c.content;
    }
  }
}

// The first S ends a path begun in the other stream, so it is left out, while the path wholly
// inside the second stream is listed.
TEST(PageDrawings, PathsAcrossStreamsAreNotDrawings) {
  pdf::CosDocument document = page_document("0 0 m 10 10 l", "", {stream_object("", "S 1 1 m 2 2 l S")},
                                            "/Contents [4 0 R 6 0 R]");
  auto list = list_page_drawings(document, 0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1U);
  EXPECT_EQ((*list)[0].bounding_box, (content::Rect{0.5, 0.5, 2.5, 2.5}));
}

// Nesting of 1024 is accepted and one level more is an error. Too many drawings are not an error:
// of 10001 rectangles the first call lists 10000. A stream that cannot be decoded refuses the
// whole page, even though the stream before it is readable.
TEST(PageDrawings, NestingAndLimits) {
  std::string deep;
  for (int i = 0; i < 1024; ++i) deep += "q ";
  pdf::CosDocument ok = page_document(deep + "0 0 m 1 1 l S");
  EXPECT_TRUE(list_page_drawings(ok, 0));
  pdf::CosDocument too_deep = page_document(deep + "q 0 0 m 1 1 l S");
  EXPECT_EQ(list_page_drawings(too_deep, 0).error().text(), "the page graphics state is nested too deeply");

  std::string many;
  for (int i = 0; i < 10001; ++i) many += "0 0 1 1 re f\n";
  pdf::CosDocument crowded = page_document(many);
  EXPECT_EQ(list_page_drawings(crowded, 0)->size(), 10000U);

  const std::string bad = stream_object("/Filter /FlateDecode", "not flate");
  pdf::CosDocument damaged = page_document("0 0 m 1 1 l S", "", {bad}, "/Contents [4 0 R 6 0 R]");
  EXPECT_EQ(list_page_drawings(damaged, 0).error().text(),
            "page content could not be completely decoded; cannot move its drawings safely");
  EXPECT_EQ(list_page_drawings(ok, 1).error().kind, EditErrorKind::MissingPage);
}

// The move is given in page units and carried back through the matrix in force. With 0 1 -1 0,
// page x is minus the path's y, so 10 to the right becomes -10 on y; with a scale of 2, a move of
// 5 becomes 2.5. A rectangle's width and height stay, and changed operators are written with at
// most four decimals.
TEST(DrawingMoves, RewrittenNumbers) {
  struct Case {
    const char* content;
    std::vector<std::uint64_t> selection;
    double dx, dy;
    const char* expected;  // the content after the move
  };
  const std::vector<Case> cases = {
      {"0 1 -1 0 0 0 cm 0 0 m 10 10 l S", {0}, 10, 0, "0 1 -1 0 0 0 cm 0 -10 m 10 0 l S|"},
      {"12 0 m 20 1.23456 l S", {0}, 3, 0, "15 0 m 23 1.2346 l S|"},
      {"10 20 30 40 re f", {0}, 5, 5, "15 25 30 40 re f|"},
      {"2 0 0 2 0 0 cm 10 20 30 40 re f", {0}, 5, 5, "2 0 0 2 0 0 cm 12.5 22.5 30 40 re f|"},
      {"0 0 m 1 1 2 2 3 3 c 4 4 5 5 v 6 6 7 7 y h S", {0}, 1, 2, "1 2 m 2 3 3 4 4 5 c 5 6 6 7 v 7 8 8 9 y h S|"},
      {"0 0 m 1 1 l S 5 5 m 6 6 l S 9 9 m 9 8 l S", {2, 0}, 1, 1, "1 1 m 2 2 l S 5 5 m 6 6 l S 10 10 m 10 9 l S|"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = page_document(c.content);
    const auto moved = move_drawings(document, 0, c.selection, c.dx, c.dy);
    ASSERT_TRUE(moved) << c.content << ": " << moved.error().text();
    EXPECT_EQ(first_part(document), c.expected) << c.content;
  }
}

// The repeated selection is reported although page 99 does not exist, so it is checked before the
// page. In the long row the matrix can be inverted, as 1e-300 times 1e300 is 1, but a move of 1e9
// divided by 1e-300 is beyond what a double holds.
TEST(DrawingMoves, RefusalsLeaveTheDocument) {
  struct Case {
    std::string content;
    std::uint64_t page;
    std::vector<std::uint64_t> selection;
    double dx, dy;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"0 0 m 1 1 l S", 0, {0}, 0, 0, "the move must be finite and non-zero"},
      {"0 0 m 1 1 l S", 0, {0}, 2e9, 0, "the move must be finite and non-zero"},
      {"0 0 m 1 1 l S", 99, {3, 3}, 1, 0, "a drawing was selected more than once"},
      {"0 0 m 1 1 l S", 0, {0, 1}, 1, 0, "a selected drawing no longer exists"},
      {"0 0 0 0 0 0 cm 0 0 m 1 1 l S", 0, {0}, 1, 0, "a drawing has no area"},
      {"0." + std::string(299, '0') + "1 0 0 1" + std::string(300, '0') + " 0 0 cm 0 0 m 1 0 l S", 0, {0}, 1e9, 0,
       "the drawing move is too large"},
      {"0 0 m 1 1 l S", 1, {0}, 1, 0, "page 2 does not exist"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = page_document(c.content);
    const std::string before = first_part(document);
    const auto moved = move_drawings(document, c.page, c.selection, c.dx, c.dy);
    ASSERT_FALSE(moved) << c.content;
    EXPECT_EQ(moved.error().text(), c.message) << c.content;
    EXPECT_EQ(first_part(document), before) << c.content;
  }
  pdf::CosDocument document = page_document("0 0 m 1 1 l S");
  // An empty selection succeeds even with a zero move, which is refused when something is
  // selected.
  EXPECT_TRUE(move_drawings(document, 0, {}, 0, 0));
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// Deleting drawings: a painted path goes whole; one that also clips keeps
// its clip, ended without painting; the listing gives painted paths only,
// by their place among all the page's paths, and refuses nothing it lists.
TEST(PageDrawings, DeletedDrawingsLeaveTheirClipsAndTheRest) {
  struct Case {
    const char* content;
    std::vector<std::uint64_t> selection;
    const char* after;  // the page content after the delete; empty when refused
    const char* refusal;
  };
  // Number 0 in the first row is the clipping path, which counts although it is not painted, so 1
  // is the red rectangle. Each operation is cut out by itself and the spaces between stay: two
  // operations removed leave three spaces before Q.
  const Case cases[] = {
      {"q 0 0 99 99 re W n 1 0 0 rg 10 10 50 50 re f Q 0 0 m 90 90 l S", {1}, "q 0 0 99 99 re W n 1 0 0 rg   Q 0 0 m 90 90 l S", ""},
      {"1 0 0 rg 10 10 50 50 re f 0 0 m 90 90 l S", {0, 1}, "1 0 0 rg     ", ""},
      {"20 20 30 30 re W f 0 0 m 5 5 l S", {0}, "20 20 30 30 re W n 0 0 m 5 5 l S", ""},
      {"0 0 m 5 5 l S", {0, 0}, "", "a drawing was selected more than once"},
      {"0 0 m 5 5 l S", {1}, "", "a selected drawing no longer exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    pdf::CosDocument document = page_document(c.content);
    auto deleted = delete_drawings(document, 0, c.selection);
    // A row with a refusal also checks that the content is untouched; its empty after field is not
    // compared.
    if (*c.refusal != '\0') {
      ASSERT_FALSE(deleted);
      EXPECT_EQ(deleted.error().text(), c.refusal);
      EXPECT_EQ(first_part(document), std::string(c.content) + "|");
      continue;
    }
    ASSERT_TRUE(deleted) << deleted.error().text();
    EXPECT_EQ(first_part(document), std::string(c.after) + "|");
  }
}

}  // namespace
}  // namespace varnosta::edit
