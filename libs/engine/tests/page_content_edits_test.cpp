// Retyped lines and image edits through the batch runner: the matrices an
// image edit gives, its refusals, added images kept as items or released,
// judged on the saved files by mutool, pdfimages and pdftotext.

#include "base_testing/require.hpp"
#include "brenvik/open_error.hpp"
#include "edit/added/store.hpp"
#include "edit/paragraphs.hpp"
#include "edit/image_matrices.hpp"
#include "edit/images.hpp"
#include "engine/apply_batch.hpp"
#include "engine/edit_action.hpp"
#include "engine_fixtures.hpp"
#include "pdf/open_document.hpp"
#include "pdf/security_credentials.hpp"

#include "../src/image_edits.hpp"
#include "../src/page_content_edits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <regex>

namespace engine_test {
namespace {

namespace edit = varnosta::edit;
namespace content = varnosta::content;
using namespace varnosta::engine;

// One page with a 2 by 1 grey image drawn 100 by 50 at 200, 300, and a
// line of text.
std::string image_page(const std::string& draw = "q 100 0 0 50 200 300 cm /Im0 Do Q") {
  // The references rely on the order of the add calls: 4 is the content stream, 5 the image and 6
  // the font. The added image test below also names the image as object 5.
  PdfBuilder b;
  b.add("<< /Type /Catalog /Pages 2 0 R >>");
  b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> >>");
  // The draw operators can be replaced but the text line is always appended, so every page built
  // here has "Hello world" at 72, 700.
  b.add(stream_body("", draw + " BT /F1 12 Tf 72 700 Td (Hello world) Tj ET"));
  b.add(stream_body("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                    std::string("\x20\xE0", 2)));
  b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  return b.build();
}

// Returns an empty document when opening fails. The failure is recorded with EXPECT, since a gtest
// ASSERT can't be used in a function that returns a value.
pdf::CosDocument open_text(const std::string& text) {
  auto opened = pdf::open_document(shared(text), pdf::SecurityCredentials::none());
  EXPECT_TRUE(opened.has_value());
  return opened ? std::move(*opened) : pdf::CosDocument();
}

// Gives the page box of one image on the first page, or an empty rectangle after a recorded
// failure, so that a missing placement is never indexed.
content::Rect box_of(const pdf::CosDocument& document, std::uint64_t image = 0) {
  auto placements = edit::list_image_placements(document, 0);
  EXPECT_TRUE(placements && placements->size() > image);
  if (!placements || placements->size() <= image) return {};
  return (*placements)[image].page_box;
}

content::Matrix matrix_of(const pdf::CosDocument& document) {
  auto placements = edit::list_image_placements(document, 0);
  EXPECT_TRUE(placements && !placements->empty());
  if (!placements || placements->empty()) return {};
  return (*placements)[0].matrix;
}

void expect_rect(const content::Rect& got, const content::Rect& want) {
  EXPECT_NEAR(got.x0, want.x0, 0.01);
  EXPECT_NEAR(got.y0, want.y0, 0.01);
  EXPECT_NEAR(got.x1, want.x1, 0.01);
  EXPECT_NEAR(got.y1, want.y1, 0.01);
}

TEST(ImageEdits, TheMatricesOfEachMode) {
  struct Case {
    const char* name;
    ImageEditRequest request;
    content::Rect box;  // the image's box afterwards
  };
  // The mode decides which other field of the request counts: 0 uses the rectangle, 1 the quarter
  // turns, 2 the angle, 3 the mirror flags and 7 the matrix. Later tests use 4 to crop and 6 to
  // delete.
  const auto request = [](std::uint8_t mode) {
    ImageEditRequest r;
    r.mode = mode;
    return r;
  };
  ImageEditRequest same = request(0), shifted = request(0), four = request(1), five = request(1),
                   angle = request(2), flip = request(3), nearly_flat = request(7);
  same.rect = {200, 300, 300, 350};
  shifted.rect = {220, 330, 320, 380};
  four.quarter_turns = 4;
  // Five turns equal one. The image turns about its centre at 250, 325, so its half sizes of 50
  // and 25 swap and the box becomes 225 to 275 by 275 to 375. An angle of 450 degrees is 360 + 90
  // and must give the same box.
  five.quarter_turns = 5;
  angle.angle = 450;
  flip.horizontal = true;
  // The smallest determinant tested that must still be accepted; the refusal test uses 1e-10. The
  // matrix acts on page coordinates, so the y range 300 to 350 shrinks to 300e-9 to 350e-9.
  nearly_flat.matrix = {1, 0, 0, 1e-9, 0, 0};
  const Case cases[] = {
      {"a move onto the same box", same, {200, 300, 300, 350}},
      {"a move by 20, 30", shifted, {220, 330, 320, 380}},
      {"four quarter turns", four, {200, 300, 300, 350}},
      {"five quarter turns", five, {225, 275, 275, 375}},
      {"450 degrees", angle, {225, 275, 275, 375}},
      {"a mirror left to right", flip, {200, 300, 300, 350}},
      {"a determinant of 1e-9", nearly_flat, {200, 300e-9, 300, 350e-9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a freshly opened document, so the expected boxes all start from the image at
    // 200, 300.
    pdf::CosDocument document = open_text(image_page());
    const auto edited = edit_page_image(document, 0, 0, c.request);
    ASSERT_TRUE(edited) << edited.error().text();
    expect_rect(box_of(document), c.box);
  }
  // The quarter turn is clockwise; the mirror keeps the box and turns the
  // image over.
  pdf::CosDocument document = open_text(image_page());
  ASSERT_TRUE(edit_page_image(document, 0, 0, five));
  const content::Matrix turned = matrix_of(document);
  // The box alone can't tell a clockwise turn from the opposite one. The image's x axis was (100,
  // 0) and must now be (0, -100), pointing down the page, while its y axis goes from (0, 50) to
  // (50, 0).
  EXPECT_NEAR(turned.a, 0, 1e-9);
  EXPECT_NEAR(turned.b, -100, 1e-9);
  EXPECT_NEAR(turned.c, 50, 1e-9);
  pdf::CosDocument mirrored = open_text(image_page());
  ASSERT_TRUE(edit_page_image(mirrored, 0, 0, flip));
  EXPECT_NEAR(matrix_of(mirrored).a, -100, 1e-9);
  // A zero-width box moves by finite numbers.
  const content::Matrix m = move_onto_matrix({10, 10, 10, 20}, {0, 0, 5, 5});
  // Scaling from the old width to the new one would divide by zero here, and the resulting
  // infinity or NaN would end up in the page content.
  EXPECT_TRUE(std::isfinite(m.a) && std::isfinite(m.e));
}

TEST(ImageEdits, RefusalsChangeNothing) {
  ImageEditRequest flat, bad_move, empty_move, thin_move, bad_crop, past, angle;
  flat.mode = 7;
  // The determinant is 1e-10, ten times smaller than the one accepted in the test above, so the
  // limit lies between the two.
  flat.matrix = {1, 0, 0, 1e-10, 0, 0};
  bad_move.mode = 0;
  bad_move.rect = {0, 0, NAN, 1};
  empty_move.mode = 0;
  // Zero width here and zero height in the next request: an empty target in either direction is
  // refused with the same message as a NaN coordinate.
  empty_move.rect = {50, 50, 50, 90};
  thin_move.mode = 0;
  thin_move.rect = {50, 90, 80, 90};
  bad_crop.mode = 4;
  bad_crop.rect = {0, INFINITY, 1, 1};
  // Aimed at index 1 on a page with a single image. The message counts from 1, so it names image 2
  // on page 1.
  past.mode = 6;
  angle.mode = 2;
  angle.angle = NAN;
  struct Case {
    ImageEditRequest request;
    std::uint64_t index;
    std::string message;
  };
  const Case cases[] = {
      {flat, 0, "the image transform must be finite and nonsingular"},
      {bad_move, 0, "invalid position"},
      {empty_move, 0, "invalid position"},
      {thin_move, 0, "invalid position"},
      {bad_crop, 0, "invalid crop"},
      {past, 1, "page 1 has no image 2"},
      {angle, 0, "the rotation angle must be a finite number"},
  };
  const std::string file = image_page();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    OpenedSession s = open_bytes(shared(file));
    const auto applied = apply_batch_with_history(s.session, s.id, EditImage{0, c.index, c.request});
    ASSERT_FALSE(applied);
    // Looks for the message inside the error text, so any wording the batch puts around it is
    // accepted.
    EXPECT_NE(applied.error().text().find(c.message), std::string::npos) << applied.error().text();
    EXPECT_EQ(text_of(s.document().committed_bytes), file);
  }
}

TEST(ImageEdits, MoveShiftsOnlyThatImageInMutoolTrace) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  // The same image object is drawn twice, so an edit that changed the shared object rather than
  // one placement would move both.
  const std::string file = image_page("q 100 0 0 50 200 300 cm /Im0 Do Q q 40 0 0 40 400 500 cm /Im0 Do Q");
  OpenedSession s = open_bytes(shared(file));
  ImageEditRequest move;
  move.mode = 0;
  // The first image sits at 200, 300, so this target moves it by +20 and -30 at the same 100 by 50
  // size.
  move.rect = {220, 270, 320, 320};
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditImage{0, 0, move}));
  const TempDir dir;
  write_file((dir / "in.pdf").string(), file);
  write_file((dir / "out.pdf").string(), s.document().committed_bytes);
  const auto images = [](const std::string& path) {
    const ToolResult trace = run_tool("mutool trace " + path);
    EXPECT_EQ(trace.status, 0);
    std::vector<std::string> out;
    // Captures the transform attribute of each fill_image entry in the trace, in drawing order,
    // which gives one string per placement.
    static const std::regex fill(R"re(<fill_image[^>]*transform="([^"]*)")re");
    for (std::sregex_iterator it(trace.output.begin(), trace.output.end(), fill), end; it != end; ++it) {
      out.push_back((*it)[1]);
    }
    return out;
  };
  const auto before = images((dir / "in.pdf").string());
  const auto after = images((dir / "out.pdf").string());
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(before[0], after[0]);
  // The image that wasn't edited must keep its transform to the last character, so the strings are
  // compared without a tolerance.
  EXPECT_EQ(before[1], after[1]);
  // mutool's device space runs down the page: e +20, f -30.
  const auto numbers = [](const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    for (double v; in >> v;) out.push_back(v);
    return out;
  };
  const auto a = numbers(before[0]), b = numbers(after[0]);
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_NEAR(b[4] - a[4], 20, 0.01);
  EXPECT_NEAR(b[5] - a[5], 30, 0.01);
  // The first four numbers hold scale and rotation. If they are unchanged, the edit only moved the
  // image.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 0.01);
  // Deleting it leaves one image.
  ImageEditRequest remove;
  remove.mode = 6;
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, EditImage{0, 0, remove}));
  write_file((dir / "deleted.pdf").string(), s.document().committed_bytes);
  const ToolResult list = run_tool("pdfimages -list " + (dir / "deleted.pdf").string());
  // pdfimages prints two header lines and then one line per image, so three line breaks mean that
  // one image is left.
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 3) << list.output;
}

TEST(ImageEdits, AddedImageStaysAnItemWhenMovedAndIsReleasedWhenCropped) {
  // With no draw operators the page shows no image of its own, though object 5 still exists. The
  // added image is therefore the only placement and has index 0.
  pdf::CosDocument document = open_text(image_page(""));
  edit::AddedImage image;
  image.rect = {100, 100, 200, 150};
  image.image = {5, 0};
  ASSERT_TRUE(edit::add_added_item(document, 0, edit::AddedItem{image, 0, {}}));
  ASSERT_EQ(edit::list_added_items(document).size(), 1u);
  ImageEditRequest move;
  move.mode = 0;
  move.rect = {300, 400, 400, 450};
  const auto moved = edit_page_image(document, 0, 0, move);
  ASSERT_TRUE(moved) << moved.error().text();
  auto items = edit::list_added_items(document);
  // A move can be stored in the item's own rectangle, so the image must still be listed as an
  // added item, now at the new place.
  ASSERT_EQ(items.size(), 1u);
  const auto rect = items[0].image()->rect;
  expect_rect({rect[0], rect[1], rect[2], rect[3]}, {300, 400, 400, 450});
  ImageEditRequest crop;
  crop.mode = 4;
  // Keeps the left half of the moved image: 300 to 350 out of 300 to 400, at full height.
  crop.rect = {300, 400, 350, 450};
  const auto cropped = edit_page_image(document, 0, 0, crop);
  ASSERT_TRUE(cropped) << cropped.error().text();
  // After the crop the image is no longer an added item but is still placed on the page. Its
  // visible part is therefore read from the clipped placement rather than from an item.
  EXPECT_TRUE(edit::list_added_items(document).empty());
  const auto placements = edit::list_image_placements(document, 0);
  ASSERT_TRUE(placements && placements->size() == 1);
  const auto visible = edit::clipped_image_rect((*placements)[0]);
  ASSERT_TRUE(visible);
  expect_rect(*visible, {300, 400, 350, 450});
}

TEST(TextLineEdits, EditTextRetypesTheLineThroughTheBatch) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  OpenedSession s = open_bytes(shared(image_page()));
  const auto applied = apply_batch_with_history(s.session, s.id, EditText{0, 0, "Hello there"});
  ASSERT_TRUE(applied) << applied.error().text();
  const TempDir dir;
  write_file((dir / "out.pdf").string(), s.document().committed_bytes);
  const ToolResult text = run_tool("pdftotext " + (dir / "out.pdf").string() + " -");
  EXPECT_NE(text.output.find("Hello there"), std::string::npos) << text.output;
  // The old word must be gone from the extracted text, which shows that the line was replaced and
  // not just drawn over.
  EXPECT_EQ(text.output.find("world"), std::string::npos) << text.output;
  const auto missing = apply_batch_with_history(s.session, s.id, EditText{0, 5, "x"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("page 1 has no line 6"), std::string::npos) << missing.error().text();
}

// Pairs are a kind and an index; by the case names 0 is an added item, 1 a paragraph and 2 an
// image. Paragraphs go from the last because deleting number 2 first would turn number 5 into
// number 4. A repeated entry is kept once, or its second deletion would reach for something else.
TEST(DeleteContent, TheOrderOfASelection) {
  using S = edit::SelectedObject;
  struct Case {
    const char* name;
    std::vector<S> selection;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> order;
  };
  const Case cases[] = {
      {"paragraphs from the last", {{1, 2}, {1, 5}}, {{1, 5}, {1, 2}}},
      {"one image twice", {{2, 3}, {2, 3}}, {{2, 3}}},
      {"image 3 before item 3", {{0, 3}, {2, 3}}, {{2, 3}, {0, 3}}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::uint8_t, std::uint64_t>> got;
    for (const S& s : deletion_order(c.selection)) got.emplace_back(s.kind, s.index);
    EXPECT_EQ(got, c.order);
  }
}

TEST(DeleteContent, ImageParagraphAndItemGoAndAnEmptySelectionLeavesTheBytes) {
  TOLVANESK_REQUIRE_PROGRAM("pdftotext");
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  const std::string file = image_page("q 100 0 0 50 200 300 cm /Im0 Do Q q 40 0 0 40 400 500 cm /Im0 Do Q "
                                      "BT /F1 12 Tf 72 600 Td (Second paragraph) Tj ET");
  OpenedSession s = open_bytes(shared(file));
  // An empty selection is accepted rather than refused, and the committed bytes must stay
  // identical to the input.
  ASSERT_TRUE(apply_batch_with_history(s.session, s.id, DeleteContent{0, {}}));
  EXPECT_EQ(text_of(s.document().committed_bytes), file);
  const auto paragraphs = edit::regroup_page_text(*s.document().document, 0);
  ASSERT_TRUE(paragraphs);
  // The size serves as the "not found" value, which the ASSERT_LT after the loop catches. The
  // index is looked up by text, so the test doesn't depend on how the page text is grouped.
  std::uint64_t second = paragraphs->size();
  for (std::uint64_t i = 0; i < paragraphs->size(); ++i) {
    if ((*paragraphs)[i].text == "Second paragraph") second = i;
  }
  ASSERT_LT(second, paragraphs->size());
  // Removes the first image and the second paragraph in one action. The other image and "Hello
  // world" must survive, which the checks on the written file confirm.
  const auto deleted = apply_batch_with_history(s.session, s.id, DeleteContent{0, {{2, 0}, {1, second}}});
  ASSERT_TRUE(deleted) << deleted.error().text();
  const TempDir dir;
  write_file((dir / "out.pdf").string(), s.document().committed_bytes);
  const ToolResult text = run_tool("pdftotext " + (dir / "out.pdf").string() + " -");
  EXPECT_EQ(text.output.find("Second"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("Hello world"), std::string::npos) << text.output;
  const ToolResult list = run_tool("pdfimages -list " + (dir / "out.pdf").string());
  EXPECT_EQ(std::count(list.output.begin(), list.output.end(), '\n'), 3) << list.output;
  // Index 40 stands for a selection made before the page changed. It must be refused with a
  // request to select again.
  const auto missing = apply_batch_with_history(s.session, s.id, DeleteContent{0, {{1, 40}}});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text().find("a selected paragraph no longer exists; select the objects again"),
            std::string::npos);
}

}  // namespace
}  // namespace engine_test
