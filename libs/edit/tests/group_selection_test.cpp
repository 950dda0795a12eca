/*
 * Builds one-page PDFs in memory and checks what can be selected on them and what is refused. The
 * lowest step, read_content_for_selection, is run against its limits first;
 * find_added_item_placements then finds the marked item streams, and select_objects_together lists
 * added items, text, artwork, drawings and inline images in that order. Refusals are compared by
 * their exact text, so rewording one in the library means changing the tables here. Boxes are
 * left, bottom, right, top in page space.
 */
#include "edit/added/store.hpp"
#include "edit/group_selection.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace varnosta;
using edit::ObjectKind;

// Copies are joined with nothing between them, so s needs a space at its end: "q " three times
// gives "q q q ", three operators and not one word.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A one-page document whose Contents is the given value, objects 4 on given.
pdf::CosDocument contents_document(const std::string& contents, const std::vector<std::string>& streams) {
  // The bodies become objects 1, 2 and 3 in this order, which the references inside them rely on.
  // contents goes in as raw dictionary text, so an empty string gives a page with no /Contents.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + contents + " >>"};
  for (const std::string& s : streams) bodies.push_back(edit_testing::stream_object("", s));
  return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
}

TEST(GroupSelectionContent, BudgetsAndRefusals) {
  std::string many;
  // Object 4 is named 10000 times, which keeps the file small; the 10000 parts expected below show
  // that array entries are counted, not distinct streams.
  for (int i = 0; i < 10000; ++i) many += "4 0 R ";
  struct Case {
    const char* name;
    std::string contents;
    std::vector<std::string> streams;
    std::string refusal;  // empty: read
    std::size_t parts = 0;
  };
  // The row with two unmatched Q still reads 1024 q after them, so a Q with nothing to close is no
  // error. Depth runs on from stream to stream: 600 and 500 are each under 1024, but 1100 together
  // are refused. An array element that is no stream refuses the page even after a good one, as in
  // 4 0 R followed by 7.
  const std::vector<Case> cases = {
      {"no contents", "", {}, "", 0},
      {"10000 streams", "/Contents [" + many + "]", {"q Q"}, "", 10000},
      {"10001 streams", "/Contents [" + many + "4 0 R]", {"q Q"},
       "this page has too many content streams to select objects together"},
      {"unbalanced Q", "/Contents 4 0 R", {"Q Q " + repeat("q ", 1024)}, "", 1},
      {"1024 q", "/Contents 4 0 R", {repeat("q ", 1024) + repeat("Q ", 1024)}, "", 1},
      {"1025 q", "/Contents 4 0 R", {repeat("q ", 1025) + repeat("Q ", 1025)},
       "the page graphics state is nested too deeply"},
      {"nesting carries over", "/Contents [4 0 R 5 0 R]", {repeat("q ", 600), repeat("q ", 500)},
       "the page graphics state is nested too deeply"},
      {"number element", "/Contents [4 0 R 7]", {"q Q"}, "a page content stream is missing"},
      {"dictionary element", "/Contents [<< /A 1 >>]", {}, "a page content stream is missing"},
      {"too many operations", "/Contents 4 0 R", {repeat("0 g ", 100001)},
       "this page has too many content operations for group selection"},
  };
  for (const Case& c : cases) {
    const pdf::CosDocument document = contents_document(c.contents, c.streams);
    auto parts = edit::read_content_for_selection(document, 0);
    if (c.refusal.empty()) {
      ASSERT_TRUE(parts.has_value()) << c.name << ": " << parts.error().text();
      EXPECT_EQ(parts->size(), c.parts) << c.name;
    } else {
      ASSERT_FALSE(parts.has_value()) << c.name;
      EXPECT_EQ(parts.error().text(), c.refusal) << c.name;
    }
  }
  // Page indexes count from 0 and messages from 1, so index 1 on a one-page document is reported
  // as page 2.
  const pdf::CosDocument one = contents_document("", {});
  auto missing = edit::read_content_for_selection(one, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "page 2 does not exist");
}

edit::AddedText text_box(std::string text, std::array<double, 4> rect) {
  edit::AddedText t;
  t.text = std::move(text);
  t.rect = rect;
  t.size = 10;
  return t;
}

// The added item is listed first although its stream comes last on the page. Of the two images
// drawn, the second sits at 300 400 under a clip of 0 0 1 1, which leaves nothing of it.
TEST(SelectableObjects, AddedItemsTextAndArtworkInOrder) {
  // One grey pixel of eight bits needs exactly one byte of data. As the first extra object it
  // becomes object 6, which /Im names below.
  const std::string image = edit_testing::stream_object(
      "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (Page words) Tj ET q 100 0 0 50 72 400 cm /Im Do Q "
      "q 0 0 1 1 re W n 100 0 0 50 300 400 cm /Im Do Q",
      "/XObject << /Im 6 0 R >>", {image});
  ASSERT_TRUE(edit::add_added_item(document, 0, {text_box("Added words", {72, 100, 300, 200}), 0, {}}));

  auto placements = edit::find_added_item_placements(document, 0);
  ASSERT_TRUE(placements) << placements.error().text();
  ASSERT_EQ(placements->placements.size(), 1u);
  const edit::AddedItemPlacement& p = placements->placements[0];
  // part_ends holds one entry for each content stream, so its size less one is the index of the
  // stream the item was put in.
  EXPECT_EQ(p.stream_index, placements->content.part_ends.size() - 1);  // the last stream
  EXPECT_LT(p.page_box[0], p.page_box[2]);

  auto objects = edit::select_objects_together(document, 0);
  ASSERT_TRUE(objects) << objects.error().text();
  ASSERT_EQ(objects->size(), 3u);  // the clipped-away image is left out
  EXPECT_EQ((*objects)[0].kind, ObjectKind::AddedItem);
  EXPECT_EQ((*objects)[0].text, "Added words");
  EXPECT_STREQ((*objects)[0].label, "text");
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR((*objects)[0].box[i], p.page_box[i], 1e-9);
  EXPECT_EQ((*objects)[1].kind, ObjectKind::Text);
  EXPECT_EQ((*objects)[1].text, "Page words");
  EXPECT_EQ((*objects)[2].kind, ObjectKind::Artwork);
  // index counts within the kind: the artwork is third in the list but number 0 among the artwork.
  EXPECT_EQ((*objects)[2].index, 0u);
  EXPECT_STREQ((*objects)[2].label, "image");
  // The cm 100 0 0 50 72 400 maps the unit square to 72..172 by 400..450, hence left 72 and top
  // 450.
  EXPECT_NEAR((*objects)[2].box[0], 72, 1e-6);
  EXPECT_NEAR((*objects)[2].box[3], 450, 1e-6);
}

// An item that can't be placed fails the whole call rather than being skipped.
TEST(SelectableObjects, PlacementRefusals) {
  // Item streams written by hand: the page's stream 4, the item stream 6.
  struct Case {
    const char* name;
    std::string item_content;
    std::string added;
    std::string refusal;
  };
  // The first two rows break the opening an item stream must have, a q directly followed by a cm.
  // The third has a rectangle from x 3 to x 3, so no width, and the fourth gives MoveOrigin four
  // numbers where a matrix takes six.
  const std::vector<Case> cases = {
      {"cm first", "1 0 0 1 0 0 cm q Q", "<< /Kind /Text /Text (a) /Rect [0 0 10 10] >>", "an added item has an unsupported placement"},
      {"re second", "q 0 0 1 1 re Q", "<< /Kind /Text /Text (a) /Rect [0 0 10 10] >>", "an added item has an unsupported placement"},
      {"zero width", "q 1 0 0 1 5 5 cm Q", "<< /Kind /Text /Text (a) /Rect [3 0 3 10] >>", "an added item has invalid geometry"},
      {"bad origin", "q 1 0 0 1 5 5 cm Q", "<< /Kind /Text /Text (a) /Rect [0 0 10 10] /MoveOrigin [1 0 0 1] >>",
       "an added item has invalid geometry"},
  };
  // The content streams are objects 4 and 5. The cm in 4 is still in force in 5, because a page's
  // streams are read as one.
  const auto document_with = [](const std::string& item_content, const std::string& added) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
        edit_testing::stream_object("", "Q 2 0 0 2 0 0 cm"),
        edit_testing::stream_object("/VNMark /Added /VNAdded " + added, item_content)};
    return pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  };
  // The unmatched Q changes nothing; the page's cm doubles the item, whose
  // cm stands in for the missing MoveOrigin.
  const pdf::CosDocument good = document_with("q 1 0 0 1 5 5 cm Q", "<< /Kind /Text /Text (a) /Rect [0 0 10 10] >>");
  auto placed = edit::find_added_item_placements(good, 0);
  ASSERT_TRUE(placed) << placed.error().text();
  ASSERT_EQ(placed->placements.size(), 1u);
  // 0..10 moved by 5 is 5..15, and doubled by the page's matrix 10..30, in both directions.
  EXPECT_EQ(placed->placements[0].page_box, (std::array<double, 4>{10, 10, 30, 30}));
  // The item's own cm as written, without the page's doubling.
  EXPECT_EQ(placed->placements[0].move_origin, (content::Matrix{1, 0, 0, 1, 5, 5}));
  for (const Case& c : cases) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
        edit_testing::stream_object("", "Q 2 0 0 2 0 0 cm"),
        edit_testing::stream_object("/VNMark /Added /VNAdded " + c.added, c.item_content)};
    const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
    auto placements = edit::find_added_item_placements(document, 0);
    ASSERT_FALSE(placements) << c.name;
    EXPECT_EQ(placements.error().text(), c.refusal) << c.name;
  }
}

// Painted paths and inline images follow the other kinds. A path that only
// clips is counted but not listed, so the fill after it is drawing 1; an
// inline image's box is the unit square under its matrix.
TEST(SelectableObjects, DrawingsAndInlineImagesAfterTheRest) {
  // Paths are counted from 0: the clip is 0, the fill 1 and the stroke 2. The \x80 is the inline
  // image's single data byte, and the space after it ends the C++ escape too.
  pdf::CosDocument document = edit_testing::page_document(
      "q 0 0 99 99 re W n 1 0 0 rg 10 10 50 50 re f Q 2 w 0 0 m 90 0 l S "
      "q 40 0 0 20 100 200 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q");
  auto objects = edit::select_objects_together(document, 0);
  ASSERT_TRUE(objects) << objects.error().text();
  ASSERT_EQ(objects->size(), 3u);
  const auto expect = [&](std::size_t at, ObjectKind kind, std::uint64_t index, std::array<double, 4> box,
                          bool stroked, bool filled) {
    SCOPED_TRACE(at);
    EXPECT_EQ((*objects)[at].kind, kind);
    EXPECT_EQ((*objects)[at].index, index);
    EXPECT_EQ((*objects)[at].box, box);
    EXPECT_EQ((*objects)[at].stroked, stroked);
    EXPECT_EQ((*objects)[at].filled, filled);
  };
  expect(0, ObjectKind::Drawing, 1, {10, 10, 60, 60}, false, true);
  // The line from 0 0 to 90 0 has no height. Its box is widened by half the line width of 2 on
  // each side, also past the ends, to -1 and 91.
  expect(1, ObjectKind::Drawing, 2, {-1, -1, 91, 1}, true, false);
  expect(2, ObjectKind::InlineImage, 0, {100, 200, 140, 220}, false, false);
  EXPECT_STREQ((*objects)[2].label, "inline image");
}

// A drawing or an inline image is listed by what the clipping paths in
// force where it is painted leave of it, and not at all when they leave
// nothing; a drawing's own clip counts only for what comes after it, and the
// page's edges not at all.
TEST(SelectableObjects, DrawingsAndInlineImagesAreListedByWhatTheirClipShows) {
  const std::string image = "BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI";
  struct Case {
    std::string content;
    std::vector<std::tuple<ObjectKind, std::uint64_t, std::array<double, 4>>> listed;  // kind, index, box
  };
  // Hidden objects still use up an index: in the first row the clip is path 0, the hidden fill
  // path 1 and the visible one path 2. A clip of 30..130 over a fill of 10..60 leaves 30..60. In
  // the last row an empty clip hides image 0, image 1 at 300..320 is cut to 310..320, and image 2
  // comes after the Q and is whole.
  const Case cases[] = {
      {"q 0 0 0 0 re W n 10 10 50 50 re f Q 20 20 10 10 re f", {{ObjectKind::Drawing, 2, {20, 20, 30, 30}}}},
      {"q 100 100 50 50 re W n 10 10 50 50 re f Q", {}},
      {"q 30 30 100 100 re W n 10 10 50 50 re f Q", {{ObjectKind::Drawing, 1, {30, 30, 60, 60}}}},
      {"10 10 50 50 re W f 0 0 612 792 re f",
       {{ObjectKind::Drawing, 0, {10, 10, 60, 60}}, {ObjectKind::Drawing, 1, {10, 10, 60, 60}}}},
      {"q 1 0 0 1 500 500 cm 0 0 10 10 re W n Q 10 10 50 50 re f", {{ObjectKind::Drawing, 1, {10, 10, 60, 60}}}},
      {"700 700 50 50 re f", {{ObjectKind::Drawing, 0, {700, 700, 750, 750}}}},
      {"q 0 0 0 0 re W n q 20 0 0 20 300 300 cm " + image + " Q Q q 310 310 100 100 re W n q 20 0 0 20 300 300 cm " +
           image + " Q Q q 20 0 0 20 100 100 cm " + image + " Q",
       {{ObjectKind::InlineImage, 1, {310, 310, 320, 320}}, {ObjectKind::InlineImage, 2, {100, 100, 120, 120}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The document is a temporary that ends with this statement, so the listed objects must not
    // refer back into it.
    auto objects = edit::select_objects_together(edit_testing::page_document(c.content), 0);
    ASSERT_TRUE(objects) << objects.error().text();
    std::vector<std::tuple<ObjectKind, std::uint64_t, std::array<double, 4>>> listed;
    for (const edit::SelectableObject& o : *objects) {
      if (o.kind == ObjectKind::Drawing || o.kind == ObjectKind::InlineImage) listed.emplace_back(o.kind, o.index, o.box);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

}  // namespace
