/*
 * Moves paragraphs, images and added items on small in-memory pages, first through the function
 * for each kind and then through move_objects, which takes a mixed selection. Successful paragraph
 * and image moves are checked against the exact content stream, so operator order and whitespace
 * matter. Added items are read back as placements, and mixed moves as object boxes. Refusals are
 * checked by their message, and in several tests the page is compared with its earlier state to
 * show that nothing was applied in part.
 */
#include "edit/added/store.hpp"
#include "edit/content_core.hpp"
#include "edit/group_move.hpp"
#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace varnosta;
using edit::ObjectKey;
using edit::ObjectKind;

// The page's content streams, decoded, one after another.
std::string page_content(const pdf::CosDocument& document) {
  auto page = edit::page_for_edit(document, 0);
  EXPECT_TRUE(page);
  auto parts = edit::read_page_content(document, page->dictionary);
  EXPECT_TRUE(parts);
  std::string out;
  for (const edit::ContentPart& part : *parts) {
    // The bar marks the border between two streams. The expected strings hold no bar, so a move
    // that spread the content over two non-empty streams would fail.
    if (!out.empty()) out += "|";
    out.append(part.data.begin(), part.data.end());
  }
  return out;
}

// One pixel of 8-bit grey, so the stream is a single byte. The tests that use it refer to it as
// object 6.
const std::string image_object = edit_testing::stream_object(
    "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");

TEST(GroupMove, ParagraphWrappers) {
  struct Case {
    const char* name;
    std::string content;
    double dx, dy;
    std::string expected;  // the content after the move; empty: refused
    std::string refusal;
  };
  // A shift along the baseline is written as -1000 * distance / size: 6 at size 12 gives [-500].
  // The opposite number follows the text, so whatever comes after it stays in place. A shift
  // across the baseline is added to the current rise, 2 + 1 = 3, and the old rise is set again
  // afterwards. The quote operators also move to the next line, so they are split up: T* has to
  // come before the shift, and the double quote's word and character spacing are set on their own.
  const std::vector<Case> cases = {
      {"vertical move: only the rise pair", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", 0, 5,
       "BT /F1 12 Tf 72 700 Td 5 Ts\n(Hello) Tj\n0 Ts\n ET"},
      {"6 pt across at size 12: -500", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", 6, 0,
       "BT /F1 12 Tf 72 700 Td [-500] TJ\n(Hello) Tj\n[500] TJ\n ET"},
      {"text turned 90 degrees: an upward move is an advance", "BT /F1 12 Tf 0 1 -1 0 300 300 Tm (Up) Tj ET", 0, 6,
       "BT /F1 12 Tf 0 1 -1 0 300 300 Tm [-500] TJ\n(Up) Tj\n[500] TJ\n ET"},
      {"apostrophe", "BT /F1 10 Tf 14 TL 72 700 Td (Next) ' ET", 0, -2,
       "BT /F1 10 Tf 14 TL 72 700 Td T*\n-2 Ts\n(Next) Tj\n0 Ts\n ET"},
      {"double quote", "BT /F1 10 Tf 14 TL 72 700 Td 1 0.5 (Next) \" ET", 0, 3,
       "BT /F1 10 Tf 14 TL 72 700 Td 1 Tw\n0.5 Tc\nT*\n3 Ts\n(Next) Tj\n0 Ts\n ET"},
      {"a rise of its own is put back", "BT /F1 12 Tf 2 Ts 72 700 Td (Hi) Tj ET", 0, 1,
       "BT /F1 12 Tf 2 Ts 72 700 Td 3 Ts\n(Hi) Tj\n2 Ts\n ET"},
      {"clip text", "BT /F1 12 Tf 7 Tr 72 700 Td (Hidden) Tj ET", 0, 5, "",
       "text used as a clipping path cannot be moved in a group"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = edit_testing::page_document(c.content);
    const std::vector<std::uint64_t> selection = {0};
    auto moved = edit::move_selected_paragraphs(document, 0, selection, c.dx, c.dy);
    // Clip text is the row with no expected content. A refused move returns no value, so the loop
    // goes on to the next row before the success checks.
    if (c.expected.empty()) {
      ASSERT_FALSE(moved) << c.name;
      EXPECT_EQ(moved.error().text(), c.refusal) << c.name;
      continue;
    }
    ASSERT_TRUE(moved) << c.name << ": " << moved.error().text();
    EXPECT_EQ(page_content(document), c.expected) << c.name;
  }
}

TEST(GroupMove, ParagraphRefusals) {
  // Size 0 has no advance to shift by; a paragraph past the list is gone.
  pdf::CosDocument zero = edit_testing::page_document("BT /F1 0 Tf 72 700 Td (Flat) Tj ET");
  const std::vector<std::uint64_t> first = {0};
  auto flat = edit::move_selected_paragraphs(zero, 0, first, 3, 0);
  ASSERT_FALSE(flat);
  EXPECT_EQ(flat.error().text(), "a selected paragraph has no horizontal advance");

  pdf::CosDocument document = edit_testing::page_document("BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  const std::vector<std::uint64_t> gone = {3};
  auto missing = edit::move_selected_paragraphs(document, 0, gone, 3, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "a selected paragraph no longer exists");
}

TEST(GroupMove, ImagePlacementPatterns) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The offset is (10, -5) on the page. An existing cm takes it directly, 72 + 10 = 82 and 400 - 5
  // = 395, while a new cm inside a doubled space needs half, 5 and -2.5. With a clip, the change
  // has to come before the clip path; moving only the cm after it would slide the image out from
  // under its clip.
  const std::vector<Case> cases = {
      {"q cm Do Q: the cm alone changes", "q 100 0 0 50 72 400 cm /Im Do Q",
       "q 100 0 0 50 82 395 cm\n /Im Do Q"},
      {"a bare Do is wrapped", "/Im Do", "q\n1 0 0 1 10 -5 cm\n/Im Do\nQ\n"},
      {"a scaled bare Do is wrapped in image space", "2 0 0 2 0 0 cm /Im Do",
       "2 0 0 2 0 0 cm q\n1 0 0 1 5 -2.5 cm\n/Im Do\nQ\n"},
      {"re W n cm: the cm before the clip moves it", "q 1 0 0 1 0 0 cm 0 0 50 50 re W n 50 0 0 50 0 0 cm /Im Do Q",
       "q 1 0 0 1 10 -5 cm\n 0 0 50 50 re W n 50 0 0 50 0 0 cm /Im Do Q"},
      {"re W n cm without a cm before the clip: one is put in", "q q 0 0 50 50 re W n 50 0 0 50 0 0 cm /Im Do Q Q",
       "q q 1 0 0 1 10 -5 cm\n0 0 50 50 re W n 50 0 0 50 0 0 cm /Im Do Q Q"},
  };
  for (const Case& c : cases) {
    pdf::CosDocument document = edit_testing::page_document(c.content, "/XObject << /Im 6 0 R >>", {image_object});
    const std::vector<std::uint64_t> selection = {0};
    auto moved = edit::move_selected_images(document, 0, selection, 10, -5);
    ASSERT_TRUE(moved) << c.name << ": " << moved.error().text();
    EXPECT_EQ(page_content(document), c.expected) << c.name;
  }

  pdf::CosDocument in_text =
      edit_testing::page_document("BT q 10 0 0 10 0 0 cm /Im Do Q ET", "/XObject << /Im 6 0 R >>", {image_object});
  const std::vector<std::uint64_t> first = {0};
  auto refused = edit::move_selected_images(in_text, 0, first, 1, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "an image inside a text object cannot be moved in a group");
  // The page has one image, so index 1 is past the list. The document can be used again because
  // the refusal above does not depend on any change to it.
  const std::vector<std::uint64_t> gone = {1};
  auto missing = edit::move_selected_images(in_text, 0, gone, 1, 0);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "a selected image no longer exists");
}

edit::AddedText text_box(std::string text, std::array<double, 4> rect) {
  edit::AddedText t;
  t.text = std::move(text);
  t.rect = rect;
  t.size = 10;
  return t;
}

TEST(GroupMove, AddedItemsCarryTheirOrigin) {
  // Item streams written by hand: a plain cm, and a cm scaled by 2 whose
  // MoveOrigin is that cm.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R 6 0 R] >>",
      edit_testing::stream_object("", "0 g"),
      edit_testing::stream_object("/VNMark /Added /VNAdded << /Kind /Text /Text (a) /Rect [0 0 10 10] >>",
                                  "q 1 0 0 1 5 5 cm Q"),
      edit_testing::stream_object(
          "/VNMark /Added /VNAdded << /Kind /Text /Text (b) /Rect [0 0 10 10] /MoveOrigin [2 0 0 2 100 100] >>",
          "q 2 0 0 2 100 100 cm Q")};
  // The bodies are numbered from 1 in order, so the page's Contents names its own stream, object
  // 4, and then the two added items, 5 and 6.
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  const std::vector<std::uint64_t> both = {0, 1};
  ASSERT_TRUE(edit::move_selected_added_items(document, 0, both, 10, 0));
  auto placed = edit::find_added_item_placements(document, 0);
  ASSERT_TRUE(placed) << placed.error().text();
  ASSERT_EQ(placed->placements.size(), 2u);
  const edit::AddedItemPlacement& a = placed->placements[0];
  EXPECT_EQ(a.placement, (content::Matrix{1, 0, 0, 1, 15, 5}));
  EXPECT_EQ(a.move_origin, (content::Matrix{1, 0, 0, 1, 5, 5}));  // written out
  // The first item's frame is not scaled, so its rectangle moves by the full 10.
  EXPECT_EQ(a.rect, (std::array<double, 4>{10, 0, 20, 10}));
  const edit::AddedItemPlacement& b = placed->placements[1];
  // The offset in the frame at its q.
  EXPECT_EQ(b.placement, (content::Matrix{2, 0, 0, 2, 110, 100}));
  // The item's cm scales by 2, so 10 on the page is 10 / 2 = 5 in the units of its rectangle,
  // while the cm itself goes from 100 to 110.
  EXPECT_EQ(b.rect, (std::array<double, 4>{5, 0, 15, 10}));  // half the offset
  // The page's own stream still comes first and is unchanged.
  EXPECT_EQ(page_content(document).substr(0, 3), "0 g");

  // A second item refused leaves the first unmoved.
  pdf::CosDocument again = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  // Index 0 is valid and comes first, so moving items one by one as they are checked would already
  // have shifted it when index 2 is refused.
  const std::vector<std::uint64_t> one_gone = {0, 2};
  auto refused = edit::move_selected_added_items(again, 0, one_gone, 10, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "a selected added item no longer exists");
  EXPECT_EQ(edit::find_added_item_placements(again, 0)->placements[0].placement, (content::Matrix{1, 0, 0, 1, 5, 5}));
}

TEST(GroupMove, MoveObjectsRefusalsLeaveTheDocument) {
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (Page words) Tj ET q 100 0 0 50 72 400 cm /Im Do Q", "/XObject << /Im 6 0 R >>",
      {image_object});
  ASSERT_TRUE(edit::add_added_item(document, 0, {text_box("Added words", {72, 100, 300, 200}), 0, {}}));
  // Taken after the added item is in place, so the comparisons below cover its stream as well.
  const std::string before = page_content(document);
  const std::vector<ObjectKey> text = {{ObjectKind::Text, 0}};
  // The same key 1001 times: the expected message is the one about the count, so the size of the
  // selection is tested before duplicates.
  std::vector<ObjectKey> too_many(1001, ObjectKey{ObjectKind::Text, 0});
  struct Case {
    const char* name;
    std::vector<ObjectKey> selection;
    double dx, dy;
    const char* refusal;
  };
  // A move of exactly 1e9 passes the check on the move itself, and is then refused because the
  // text's box, which starts right of 0, would end up past 1e9. The stale row names an artwork
  // index the page does not have.
  const std::vector<Case> cases = {
      {"none", {}, 1, 0, "select between 1 and 1000 objects to move"},
      {"1001", too_many, 1, 0, "select between 1 and 1000 objects to move"},
      {"zero move", text, 0, 0, "the move must be finite and non-zero"},
      {"infinite", text, INFINITY, 0, "the move must be finite and non-zero"},
      {"past 1e9", text, 2e9, 0, "the move must be finite and non-zero"},
      {"box past 1e9", text, 1e9, 0, "the object move is too large"},
      {"stale", {{ObjectKind::Artwork, 7}}, 1, 0, "a selected object no longer exists; select the objects again"},
      {"twice", {{ObjectKind::Text, 0}, {ObjectKind::Text, 0}}, 1, 0, "an object was selected more than once"},
  };
  for (const Case& c : cases) {
    auto moved = edit::move_objects(document, 0, c.selection, c.dx, c.dy);
    ASSERT_FALSE(moved) << c.name;
    EXPECT_EQ(moved.error().text(), c.refusal) << c.name;
    EXPECT_EQ(page_content(document), before) << c.name;
  }

  // One of each kind, in one edit: the text by its rise, the image by its
  // cm, the added item by its placement.
  const std::vector<ObjectKey> all = {{ObjectKind::AddedItem, 0}, {ObjectKind::Artwork, 0}, {ObjectKind::Text, 0}};
  // The boxes before the move are the reference for the loop below. It compares entry by entry, so
  // the move must also leave the listing order as it was.
  auto listed = edit::select_objects_together(document, 0);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 3u);
  ASSERT_TRUE(edit::move_objects(document, 0, all, 0, -5)) << "all three";
  auto after = edit::select_objects_together(document, 0);
  ASSERT_TRUE(after) << after.error().text();
  ASSERT_EQ(after->size(), 3u);
  // The move is 5 straight down: the left edge stays, while the lower and upper edges both drop by
  // 5. The tolerance allows for numbers that were written to the content and read back.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR((*after)[i].box[0], (*listed)[i].box[0], 1e-6) << i;
    EXPECT_NEAR((*after)[i].box[1], (*listed)[i].box[1] - 5, 1e-6) << i;
    EXPECT_NEAR((*after)[i].box[3], (*listed)[i].box[3] - 5, 1e-6) << i;
  }
}

TEST(GroupMove, AFailedImageStepKeepsTheText) {
  // The text step succeeds on the copy, the image inside a text object is
  // refused: the document keeps both where they were.
  pdf::CosDocument document = edit_testing::page_document(
      "BT /F1 12 Tf 72 700 Td (Words) Tj ET BT q 10 0 0 10 50 50 cm /Im Do Q ET", "/XObject << /Im 6 0 R >>",
      {image_object});
  const std::string before = page_content(document);
  const std::vector<ObjectKey> both = {{ObjectKind::Artwork, 0}, {ObjectKind::Text, 0}};
  auto moved = edit::move_objects(document, 0, both, 4, 0);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().text(), "an image inside a text object cannot be moved in a group");
  // The text alone could have been moved, so unchanged content shows that the finished text step
  // was dropped together with the refused image step.
  EXPECT_EQ(page_content(document), before);
}

}  // namespace
