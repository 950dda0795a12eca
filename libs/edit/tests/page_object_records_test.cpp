// The text and image records of page object extraction, through the forms a
// page draws.
#include "edit/page_object_records.hpp"

#include "page_fixture.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using edit_testing::page_document;
using edit_testing::stream_object;

// The bounding box clips what the form draws, so test content has to stay within 0 to 500 to
// remain visible.
std::string form(const std::string& entries, const std::string& content) {
  return stream_object("/Type /XObject /Subtype /Form /BBox [0 0 500 500] " + entries, content);
}

// Object 5 is the fixture's font; forms that show text name it in their own resources.
const std::string font_resources = "/Resources << /Font << /F1 5 0 R >> >>";

std::vector<std::string> texts(const PageObjectRecords& records) {
  std::vector<std::string> out;
  for (const TextLine& line : records.text) out.push_back(line.text);
  return out;
}

// A failed extraction marks the test as failed and gives empty records, so tests that index into
// the result first assert its size.
PageObjectRecords records_of(const pdf::CosDocument& document) {
  auto records = extract_page_records(document, 0);
  EXPECT_TRUE(records) << (records ? "" : records.error().text());
  return records ? std::move(*records) : PageObjectRecords{};
}

TEST(ExtractionText, FormTextInItsPlace) {
  const pdf::CosDocument document =
      page_document("q 1 0 0 1 100 200 cm /Fm0 Do Q", "/XObject << /Fm0 6 0 R >>",
                    {form("/Matrix [2 0 0 2 0 0] " + font_resources, "BT /F1 10 Tf 5 5 Td (Hello) Tj ET")});
  const PageObjectRecords records = records_of(document);
  ASSERT_EQ(texts(records), (std::vector<std::string>{"Hello"}));
  // The form's matrix applies before the page's: x is 100 + 2 * 5 = 110 and the baseline is 200 +
  // 2 * 5 = 210. The lower edge lies below the baseline by about a quarter of the doubled font
  // size, near 205, with a wide tolerance because it depends on the font's descent.
  EXPECT_NEAR(records.text[0].page_box[0], 110, 0.01);
  EXPECT_NEAR(records.text[0].page_box[1], 210 - 2 * 10 * 0.25, 3.0);
  EXPECT_EQ(records.text[0].content_part, 1u);  // the page has one stream; the form instance is 1
  EXPECT_FALSE(records.limit_reached);
}

// A form that is already being drawn is not entered again, which ends the recursion after one
// showing of the text.
TEST(ExtractionText, FormDrawingItselfIsEnteredOnce) {
  const pdf::CosDocument document = page_document(
      "/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
      {form("/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>", "BT /F1 10 Tf 5 5 Td (Self) Tj ET /Fm0 Do")});
  EXPECT_EQ(texts(records_of(document)), (std::vector<std::string>{"Self"}));
}

// A chain of `levels` forms, objects 6 on, each showing "L" and its level
// and drawing the next.
pdf::CosDocument chain(int levels) {
  std::vector<std::string> forms;
  for (int i = 1; i <= levels; ++i) {
    // Level i is object 5 + i, so the next level is 6 + i. The last form gets no XObject entry,
    // and its Do then names nothing and draws nothing.
    const std::string next = i < levels ? fmt::format("/XObject << /Fm0 {} 0 R >>", 6 + i) : "";
    // Each level moves the baseline down by 7 points, from 393 at level 1 to 43 at level 51, so
    // the lines stay apart and inside the bounding box.
    forms.push_back(form(fmt::format("/Resources << /Font << /F1 5 0 R >> {} >>", next),
                         fmt::format("BT /F1 10 Tf 5 {} Td (L{}) Tj ET /Fm0 Do", 400 - 7 * i, i)));
  }
  return page_document("/Fm0 Do", "/XObject << /Fm0 6 0 R >>", forms);
}

// Fifty levels are read in full. One more is left out without an error: the text found so far is
// kept and limit_reached is the only sign of the cut.
TEST(ExtractionText, FiftyLevelsOfForms) {
  const PageObjectRecords fifty = records_of(chain(50));
  EXPECT_EQ(fifty.text.size(), 50u);
  EXPECT_FALSE(fifty.limit_reached);
  const PageObjectRecords deeper = records_of(chain(51));
  ASSERT_EQ(deeper.text.size(), 50u);
  EXPECT_EQ(deeper.text.back().text, "L50");
  EXPECT_TRUE(deeper.limit_reached);
}

TEST(ExtractionText, FormMatrices) {
  struct Case {
    const char* matrix;
    double x0;
  };
  // Five numbers, or a name among six, leave the placement alone.
  const Case cases[] = {{"/Matrix [1 0 0 1 50 0]", 55}, {"/Matrix [1 0 0 1 50]", 5}, {"/Matrix [1 0 0 1 /X 0]", 5},
                        {"", 5}};
  for (const Case& c : cases) {
    const pdf::CosDocument document = page_document(
        "/Fm0 Do", "/XObject << /Fm0 6 0 R >>",
        {form(std::string(c.matrix) + " " + font_resources, "BT /F1 10 Tf 5 5 Td (M) Tj ET")});
    const PageObjectRecords records = records_of(document);
    ASSERT_EQ(records.text.size(), 1u) << c.matrix;
    // The text starts at x = 5 in the form, so a valid shift of 50 gives 55, and a matrix that is
    // ignored leaves 5.
    EXPECT_NEAR(records.text[0].page_box[0], c.x0, 0.01) << c.matrix;
  }
}

// Text wholly outside the clip is dropped, but text that is partly visible is reported whole, not
// cut at the clip edge.
TEST(ExtractionText, ClipsAndStreams) {
  struct Case {
    const char* name;
    std::string contents;  // page entries naming the streams below
    std::vector<std::string> streams;
    std::vector<std::string> texts;
  };
  const std::string a = "BT /F1 10 Tf 100 100 Td (Hidden) Tj ET";
  // In the merging cases the second piece starts at 112.23 because Ab in Helvetica at size 10 is
  // 6.67 + 5.56 = 12.23 wide. The pieces touch exactly, so only the stream boundary can keep them
  // apart.
  const Case cases[] = {
      {"a clip away from the text", "/Contents 6 0 R", {"q 300 300 50 50 re W n " + a + " Q"}, {}},
      {"a clip across the text", "/Contents 6 0 R", {"q 0 0 120 105 re W n " + a + " Q"}, {"Hidden"}},
      {"one stream merges",
       "/Contents 6 0 R",
       {"BT /F1 10 Tf 100 100 Td (Ab) Tj ET BT /F1 10 Tf 112.23 100 Td (cd) Tj ET"},
       {"Abcd"}},
      {"two streams never merge",
       "/Contents [6 0 R 7 0 R]",
       {"BT /F1 10 Tf 100 100 Td (Ab) Tj ET", "BT /F1 10 Tf 112.23 100 Td (cd) Tj ET"},
       {"Ab", "cd"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> extra;
    for (const std::string& s : c.streams) extra.push_back(stream_object("", s));
    const pdf::CosDocument document = page_document("", "", extra, c.contents);
    EXPECT_EQ(texts(records_of(document)), c.texts) << c.name;
  }
}

TEST(ExtractionText, TwoPlacementsOfOneFormStaySeparate) {
  // The second placement continues the first's baseline exactly.
  const pdf::CosDocument document = page_document(
      "q 1 0 0 1 100 100 cm /Fm0 Do Q q 1 0 0 1 112.23 100 cm /Fm0 Do Q", "/XObject << /Fm0 6 0 R >>",
      {form(font_resources, "BT /F1 10 Tf 0 0 Td (Ab) Tj ET")});
  const PageObjectRecords records = records_of(document);
  ASSERT_EQ(texts(records), (std::vector<std::string>{"Ab", "Ab"}));
  // The part number belongs to each drawing of a form, not to the form object, and this is what
  // keeps the two lines from merging.
  EXPECT_NE(records.text[0].content_part, records.text[1].content_part);
}

// The data is 4 * 3 = 12 bytes, one for each grey pixel, matching the stated size.
const std::string image = stream_object(
    "/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcdefghijkl");

TEST(ExtractionImages, NestedForms) {
  // The page has two streams; the outer form 6 is drawn from the second and
  // draws the inner form 7, which draws the image 8 after one operation.
  const std::string outer = form("/Matrix [2 0 0 2 0 0] /Resources << /XObject << /In 7 0 R >> >>", "/In Do");
  const std::string inner = form("/Matrix [1 0 0 1 10 20] /Resources << /XObject << /Im0 8 0 R >> >>",
                                 "q 30 0 0 40 0 0 cm /Im0 Do Q");
  const pdf::CosDocument document =
      page_document("", "/XObject << /Out 6 0 R >>",
                    {outer, inner, image, stream_object("", "0 g"), stream_object("", "q /Out Do Q")},
                    "/Contents [9 0 R 10 0 R]");
  const PageObjectRecords records = records_of(document);
  ASSERT_EQ(records.images.size(), 1u);
  const ImagePlacement& p = records.images[0];
  EXPECT_EQ(p.xobject_id, (pdf::CosObjectId{8, 0}));
  // The index names the page's own stream from which the drawing started, here the second, even
  // though the image sits two forms deep.
  EXPECT_EQ(p.content_stream_index, 1u);
  EXPECT_EQ(p.operation_index, 2u);
  // The image is 30 by 40, moved by the inner form to (10, 20) up to (40, 60), then doubled by the
  // outer form to (20, 40) up to (80, 120).
  EXPECT_EQ(p.page_box, (content::Rect{20, 40, 80, 120}));
  ASSERT_TRUE(p.visible_box);
  EXPECT_EQ(*p.visible_box, p.page_box);
  EXPECT_EQ(p.width, 4u);
  EXPECT_EQ(p.height, 3u);
}

// The image lies within the form's box but beyond the page, so it keeps its record and only the
// visible box is empty. The Do with an unknown name must not make the extraction fail.
TEST(ExtractionImages, FormOutsideTheClipStillReports) {
  const std::string outside =
      stream_object("/Type /XObject /Subtype /Form /BBox [1000 1000 1100 1100] /Resources << /XObject << /Im0 7 0 R >> >>",
                    "q 50 0 0 50 1000 1000 cm /Im0 Do Q");
  const pdf::CosDocument document = page_document("/Fm0 Do /Missing Do", "/XObject << /Fm0 6 0 R >>", {outside, image});
  const PageObjectRecords records = records_of(document);
  ASSERT_EQ(records.images.size(), 1u);
  EXPECT_FALSE(records.images[0].visible_box);
}

TEST(ExtractionImages, TooManyImages) {
  std::string content;
  // The loop runs to the limit inclusive, so the page draws exactly one image too many. Unlike the
  // depth of forms, this limit fails the whole extraction.
  for (std::size_t i = 0; i <= extraction_image_limit; ++i) content += "/Im0 Do\n";
  const pdf::CosDocument document = page_document(content, "/XObject << /Im0 6 0 R >>", {image});
  auto records = extract_page_records(document, 0);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().text(), "the page draws more than 100000 images");
}

TEST(ExtractionGeometry, BoxAgainstPolygon) {
  // The slanted edge is the line x + y = 10. The box starting at (6, 6) has a sum of 12 at its
  // nearest corner, so it misses the triangle although their bounding boxes overlap. For the box
  // that surrounds the triangle, none of its corners is inside, so testing corners alone would not
  // find the overlap.
  const Polygon triangle{{0, 0}, {10, 0}, {0, 10}};
  EXPECT_TRUE(box_overlaps_polygon({1, 1, 2, 2}, triangle));
  EXPECT_FALSE(box_overlaps_polygon({6, 6, 8, 8}, triangle));   // inside the triangle's box, past its edge
  EXPECT_FALSE(box_overlaps_polygon({10, 0, 12, 2}, triangle));  // touching a corner
  EXPECT_TRUE(box_overlaps_polygon({-5, -5, 20, 20}, triangle));  // around it
}

}  // namespace
}  // namespace varnosta::edit
