/*
 * Runs image edits on small pages built in memory and compares the content written back with the
 * expected text. A table row gives the page's content, edit_image changes the document in place,
 * and outcome turns the result into the new content or the refusal's text. Later tests take the
 * steps beneath that apart: listing placements, tracking clips, finding the q and Q around an
 * image, and ungrouping forms. Extra objects are numbered from 6 in the order given, and contents
 * and resources name them by number, so their order is fixed.
 */
#include "edit/images.hpp"

#include "content/pages.hpp"
#include "page_fixture.hpp"
#include "pdf/decode_budget.hpp"
#include "pdf/full_save.hpp"
#include "pdf/object.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>
#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

namespace varnosta::edit {

using content::Matrix;
using content::Rect;
namespace {

using edit_testing::page_document;
using edit_testing::stream_object;

// Object 6: a 2 × 3 grey image; object 7: a form 0 0 10 10.
const std::string image6 = stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 3 /ColorSpace /DeviceGray "
                                         "/BitsPerComponent 8",
                                         "abcdef");
const std::string form7 = stream_object("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "0 0 10 10 re f");
// Images and forms share one list of placements, so in /Im0 Do /Fm0 Do the form is image 1.
const std::string xobjects = "/XObject << /Im0 6 0 R /Fm0 7 0 R >>";

// The image must be passed first and the form second, or the numbers in xobjects would name the
// wrong objects.
pdf::CosDocument image_page(const std::string& content) { return page_document(content, xobjects, {image6, form7}); }

// The page's decoded content, runs of white space as one space.
std::string page_text(const pdf::CosDocument& document) {
  // Failures come back as text in angle brackets, so that a comparison fails with the reason in
  // view.
  auto page = page_for_edit(document, 0);
  if (!page) return "<no page>";
  auto parts = read_page_content(document, page->dictionary);
  if (!parts) return "<" + parts.error().text() + ">";
  std::string raw;
  for (const ContentPart& part : *parts) raw += std::string(part.data.begin(), part.data.end()) + " ";
  std::string out;
  for (char c : raw) {
    const bool white = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    // White space is dropped at the start and after other white space, so the line breaks that
    // edits put in don't matter to the tables.
    if (white && (out.empty() || out.back() == ' ')) continue;
    out += white ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// For tests where line breaks count: the first content stream byte for byte. Later streams are not
// looked at.
std::string raw_text(const pdf::CosDocument& document) {
  auto page = page_for_edit(document, 0);
  auto parts = read_page_content(document, page->dictionary);
  return std::string(parts->front().data.begin(), parts->front().data.end());
}

// A success and a refusal both come out as a string, so a table row needs a single expected text
// for either.
std::string outcome(const std::expected<void, EditError>& result, const pdf::CosDocument& document) {
  return result ? page_text(document) : "refused: " + result.error().text();
}

// image counts from 0 over images and forms together, in drawing order. expected is what outcome
// gives: the page's content with white space collapsed, or "refused: " and the message.
struct EditCase {
  const char* name;
  std::string content;
  std::uint64_t image;
  ImageEditOperation operation;
  std::string expected;
};

// nested(2, "x") is "q q x Q Q"; with depth 0 inner comes back as it is.
std::string nested(int depth, const std::string& inner) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "q ";
  out += inner;
  for (int i = 0; i < depth; ++i) out += " Q";
  return out;
}

// The rows show how far out a change is put. Where a q Q pair holds nothing but the image, its cm
// or the pair as a whole is changed, so the image's own clip goes along. Where the pair also draws
// /Fm0, the Do alone is wrapped, and the form stays where it was.
TEST(ImageEdits, TableOfEditsAndRefusals) {
  // 20 right and 30 up in page space. Merged into 100 0 0 50 10 10 it gives 30 40; wrapped inside
  // that matrix it has to be divided by the scale, 20 / 100 = 0.2 and 30 / 50 = 0.6.
  const ImageTransform move{{1, 0, 0, 1, 20, 30}};
  // Crops are given in page space and written in the image's unit square: 0..100 of an image 200
  // wide is 0..0.5. Under the quarter turn the page's x runs against the image's y, so 0..50
  // across the page becomes 0.5..1 there. A new crop replaces the old one and is measured on the
  // whole image, 50 / 200 = 0.25. An image under the zero matrix has no area and is not listed, so
  // editing it reports that there is no image 1.
  const std::vector<EditCase> cases = {
      {"merged into the cm", "q 100 0 0 50 10 10 cm /Im0 Do Q", 0, move, "q 100 0 0 50 30 40 cm /Im0 Do Q"},
      {"bare Do wrapped", "/Im0 Do", 0, move, "q 1 0 0 1 20 30 cm /Im0 Do Q"},
      {"clip moves with the image", "q 0 0 100 100 re W n q 100 0 0 100 0 0 cm /Im0 Do Q Q", 0, move,
       "q 1 0 0 1 20 30 cm q 0 0 100 100 re W n q 100 0 0 100 0 0 cm /Im0 Do Q Q Q"},
      {"tainted pair wraps only the Do", "q 0 0 100 100 re W n /Im0 Do /Fm0 Do Q", 0, move,
       "q 0 0 100 100 re W n q 1 0 0 1 20 30 cm /Im0 Do Q /Fm0 Do Q"},
      {"scaled image moved in page space", "q 100 0 0 50 10 10 cm /Im0 Do /Fm0 Do Q", 0, move,
       "q 100 0 0 50 10 10 cm q 1 0 0 1 0.2 0.6 cm /Im0 Do Q /Fm0 Do Q"},
      {"text object", "BT /Im0 Do ET", 0, move, "refused: an image inside a text object cannot be transformed"},
      {"256 q", nested(256, "/Im0 Do"), 0, move, nested(256, "q 1 0 0 1 20 30 cm /Im0 Do Q")},
      {"257 q", nested(257, "/Im0 Do"), 0, move, "refused: the image graphics state is too deeply nested"},
      {"huge matrix", "/Im0 Do", 0, ImageTransform{{2e12, 0, 0, 1, 0, 0}},
       "refused: the image transform must be finite and no larger than 1e12"},
      {"no area", "q 0 0 0 0 5 5 cm q 1 0 0 1 0 0 cm /Im0 Do Q Q", 0, move, "refused: page 1 has no image 1"},
      {"crop", "q 200 0 0 100 0 0 cm /Im0 Do Q", 0, ImageCrop{0, 0, 100, 100},
       "q 200 0 0 100 0 0 cm q /VarnostaImageCrop MP 0 0 0.5 1 re W n /Im0 Do Q Q"},
      {"reversed crop box", "q 200 0 0 100 0 0 cm /Im0 Do Q", 0, ImageCrop{100, 100, 0, 0},
       "q 200 0 0 100 0 0 cm q /VarnostaImageCrop MP 0 0 0.5 1 re W n /Im0 Do Q Q"},
      {"re-crop replaces the old crop", "q 200 0 0 100 0 0 cm q /VarnostaImageCrop MP 0 0 0.5 1 re W n /Im0 Do Q Q",
       0, ImageCrop{0, 0, 50, 100}, "q 200 0 0 100 0 0 cm q /VarnostaImageCrop MP 0 0 0.25 1 re W n /Im0 Do Q Q"},
      {"a quarter turn keeps a rectangle", "q 0 100 -100 0 100 0 cm /Im0 Do /Fm0 Do Q", 0, ImageCrop{0, 0, 50, 50},
       "q 0 100 -100 0 100 0 cm q /VarnostaImageCrop MP 0 0.5 0.5 0.5 re W n /Im0 Do Q /Fm0 Do Q"},
      {"crop of a form", "/Fm0 Do", 0, ImageCrop{0, 0, 5, 5}, "refused: cropping grouped Form artwork is not supported"},
      {"crop without area", "q 200 0 0 100 0 0 cm /Im0 Do Q", 0, ImageCrop{0, 0, 1e-7, 100},
       "refused: the crop box has no area"},
      {"crop outside", "q 200 0 0 100 0 0 cm /Im0 Do Q", 0, ImageCrop{300, 300, 400, 400},
       "refused: the crop box does not intersect the image"},
      {"crop too large", "q 200 0 0 100 0 0 cm /Im0 Do Q", 0, ImageCrop{0, 0, 2e12, 1},
       "refused: the crop box must be finite and no larger than 1e12"},
      {"remove crop", "q 200 0 0 100 0 0 cm q /VarnostaImageCrop MP 0 0 0.5 1 re W n /Im0 Do Q Q", 0,
       ImageRemoveCrop{}, "q 200 0 0 100 0 0 cm q /Im0 Do Q Q"},
      {"no crop to remove", "q 200 0 0 100 0 0 cm q /Im0 Do Q Q", 0, ImageRemoveCrop{},
       "refused: the image has no Varnosta crop to remove"},
      {"an author's clip stays", "q 0 0 50 50 re W n /Im0 Do Q", 0, ImageRemoveCrop{},
       "refused: the image has no Varnosta crop to remove"},
      {"flattened to a line", "q 10 0 0 10 0 0 cm /Im0 Do Q", 0, ImageTransform{{0, 0, 0, 1, 5, 5}},
       "refused: the image transform must be finite and nonsingular"},
      {"delete keeps the state", "q 10 0 0 10 0 0 cm /Im0 Do Q", 0, ImageDelete{}, "q 10 0 0 10 0 0 cm Q"},
      {"replace a form", "/Fm0 Do", 0, ImageReplace{{12, 0}},
       "refused: grouped Form artwork can be moved, resized, rotated, flipped or deleted; replacing it with a bitmap "
       "is not supported"},
      {"ungroup an image", "/Im0 Do", 0, ImageUngroup{}, "refused: only grouped Form artwork can be ungrouped"},
      {"index past the list", "/Im0 Do /Fm0 Do", 2, ImageDelete{}, "refused: page 1 has no image 3"},
  };
  for (const EditCase& c : cases) {
    // A fresh document for each row, as edits change it in place.
    pdf::CosDocument document = image_page(c.content);
    const std::string before = page_text(document);
    const auto result = edit_image(document, 0, c.image, c.operation);
    EXPECT_EQ(outcome(result, document), c.expected) << c.name;
    if (!result) EXPECT_EQ(page_text(document), before) << c.name;
  }
}

TEST(ImageEdits, RotatedCropIsAFourCornerPath) {
  // 45 degrees: the page-space box is no rectangle in the image's space.
  pdf::CosDocument document = image_page("q 70.7107 70.7107 -70.7107 70.7107 100 100 cm /Im0 Do Q");
  // Seen from the turned image the sides of this box run slantwise, and re can only write sides
  // along the axes, so the crop must be four corners joined by lines.
  ASSERT_TRUE(edit_image(document, 0, 0, ImageCrop{60, 110, 140, 150}));
  const std::string text = page_text(document);
  EXPECT_NE(text.find("/VarnostaImageCrop MP "), std::string::npos) << text;
  EXPECT_NE(text.find(" m "), std::string::npos) << text;
  EXPECT_NE(text.find(" l h W n /Im0 Do Q"), std::string::npos) << text;
  EXPECT_EQ(text.find(" re "), std::string::npos) << text;
}

// The old image's entry leaves with its last use on the page: left there,
// the picture replaced would stay in the file. A second use keeps it.
TEST(ImageEdits, ReplaceNamesTheNewImageAndDropsTheOldWithItsLastUse) {
  struct Case {
    const char* name;
    std::string content, expected;
    bool keeps_im0;
  };
  // The cm and the name have no space between them; the new text puts a line break there. In the
  // second row the later draw of Im0 keeps its name and bytes.
  const Case cases[] = {
      {"drawn once", "q 10 0 0 10 0 0 cm/Im0 Do Q", "q 10 0 0 10 0 0 cm\n/VNImg12 Do Q", false},
      {"drawn twice", "q 10 0 0 10 0 0 cm/Im0 Do Q q 5 0 0 5 0 0 cm/Im0 Do Q",
       "q 10 0 0 10 0 0 cm\n/VNImg12 Do Q q 5 0 0 5 0 0 cm/Im0 Do Q", true},
      // The second draw is given two names, of which readers take the first
      // or the last: the image stays while either draws it.
      {"drawn again among two names", "q 10 0 0 10 0 0 cm/Im0 Do Q /Im0 /Im9 Do",
       "q 10 0 0 10 0 0 cm\n/VNImg12 Do Q /Im0 /Im9 Do", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdf::CosDocument document = image_page(c.content);
    // Object 12, generation 0; the number comes back in the new resource name, VNImg12.
    ASSERT_TRUE(edit_image(document, 0, 0, ImageReplace{{12, 0}}));
    EXPECT_EQ(raw_text(document), c.expected);
    // Object 3 is the page in page_document; the changed resources must be found on the page
    // itself.
    const pdf::SharedObject page = pdf::get_object(document, 3, 0);
    const pdf::CosObject* resources = page->as_dictionary()->get("Resources");
    ASSERT_NE(resources->as_dictionary(), nullptr);
    const pdf::CosDictionary* x = resources->as_dictionary()->get("XObject")->as_dictionary();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(*x->get("VNImg12"), pdf::CosObject::reference(12, 0));
    if (c.keeps_im0) {
      ASSERT_NE(x->get("Im0"), nullptr);
      EXPECT_EQ(*x->get("Im0"), pdf::CosObject::reference(6, 0));
      // Object 12 is not in the document: only the draw of Im0 is listed.
      EXPECT_EQ(list_image_placements(document, 0)->size(), 1u);
    } else {
      EXPECT_EQ(x->get("Im0"), nullptr);
    }
  }
}

TEST(ImageEdits, PageNumbersOfTheMissingImage) {
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Resources << " + xobjects +
                                         " >> >>"};
  // The pages take the numbers 3 to 5, which puts image6 at 6, form7 at 7 and the content they
  // share at 8.
  for (int i = 0; i < 3; ++i) bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 8 0 R >>");
  bodies.push_back(image6);
  bodies.push_back(form7);
  bodies.push_back(stream_object("", "/Im0 Do /Im0 Do /Fm0 Do /Im0 Do"));
  pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf(bodies));
  // Each draw is a placement of its own, so one image drawn three times and a form make four.
  ASSERT_EQ(list_image_placements(document, 2)->size(), 4U);
  // Page index 2 and image index 4 both count from 0 and are reported as page 3 and image 5.
  const auto result = edit_image(document, 2, 4, ImageDelete{});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "page 3 has no image 5");
}

TEST(ImageEdits, ChangesAfterAnUndecodableStreamAreNotMerged) {
  // The Q that closes the pair comes after a stream that can't be read: the
  // cm is not trusted, the Do is wrapped in the first stream.
  const std::string bad = stream_object("/Filter /FlateDecode", "not flate at all");
  // The undecodable stream becomes object 8 and the closing Q object 9, in drawing order after the
  // page's own stream 4.
  pdf::CosDocument document = page_document("q 100 0 0 50 10 10 cm /Im0 Do", xobjects, {image6, form7, bad,
                                                                                         stream_object("", "Q")},
                                            "/Contents [4 0 R 8 0 R 9 0 R]");
  ASSERT_TRUE(edit_image(document, 0, 0, ImageTransform{{1, 0, 0, 1, 20, 30}}));
  // The shift is 20 / 100 and 30 / 50 because the untouched cm still applies to it.
  EXPECT_EQ(raw_text(document), "q 100 0 0 50 10 10 cm q\n1 0 0 1 0.2 0.6 cm\n/Im0 Do\nQ\n");
}

// GS0 halves the fill opacity; GS1 sets a soft mask.
const std::string arrange_resources =
    xobjects + " /ExtGState << /GS0 << /ca 0.5 >> /GS1 << /SMask << /S /Luminosity /G 7 0 R >> >> >>";

// Moves go by units: a balanced q Q pair, a marked-content sequence or a single painting
// operation. State operators alone are no unit and stay where they are. The image is taken out and
// put back beyond the neighbouring unit or beyond them all, wrapped in q and Q with the state it
// needs at the new place to look the same. Where that state can't be written, the move is refused.
TEST(ImageArranging, TableOfMovesAndRefusals) {
  struct ArrangeCase {
    const char* name;
    std::string content;
    ArrangeDirection direction;
    std::string expected;
  };
  using enum ArrangeDirection;
  // Shared by the refusals about a state that can't be reproduced at the destination.
  const std::string lead = "refused: unsupported graphics state: ";
  // Where the destination is scaled by 2, the image gets the inverse, 0.5 0 0 0.5 0 0 cm. A stroke
  // colour or text scaling that is new at the destination is set back to its default, 0 G or 100
  // Tz. A clip the image was under is written again as a path when the image goes to where that
  // clip isn't in force yet. A pair shared with other painting is split, and the other content
  // keeps a q Q pair of its own.
  const std::vector<ArrangeCase> cases = {
      {"to the front", "q /Im0 Do Q 0 0 10 10 re f", Front, "0 0 10 10 re f q q /Im0 Do Q Q"},
      {"already at the back", "q /Im0 Do Q 0 0 10 10 re f", Back,
       "refused: the image is already at the back"},
      {"forward equals front here", "q /Im0 Do Q 0 0 10 10 re f", Forward,
       "0 0 10 10 re f q q /Im0 Do Q Q"},
      {"already in front", "0 0 10 10 re f /Im0 Do", Forward,
       "refused: the image is already in front"},
      {"one step forward", "/Im0 Do 0 0 1 1 re f 0 0 2 2 re f", Forward,
       "0 0 1 1 re f q /Im0 Do Q 0 0 2 2 re f"},
      // Put after an inline image cut off before its EI, the image would be
      // read as that image's data; one that ends takes it.
      {"after an inline image cut off", "/Im0 Do 0 0 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID x",
       Front,
       "refused: cannot arrange an image after an inline image that is cut off before its end"},
      {"after an inline image that ends", "/Im0 Do 0 0 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID x EI",
       Front, "0 0 1 1 re f BI /W 1 /H 1 /CS /G /BPC 8 ID x EI q /Im0 Do Q"},
      {"to the front past two", "/Im0 Do 0 0 1 1 re f 0 0 2 2 re f", Front,
       "0 0 1 1 re f 0 0 2 2 re f q /Im0 Do Q"},
      {"one step backward", "0 0 1 1 re f 0 0 2 2 re f /Im0 Do", Backward,
       "0 0 1 1 re f q /Im0 Do Q 0 0 2 2 re f"},
      {"units inside a wrapper", "q q /Im0 Do Q 0 0 10 10 re f Q", Front,
       "q 0 0 10 10 re f q q /Im0 Do Q Q Q"},
      {"the cm comes along", "0 0 10 10 re f 100 0 0 100 0 0 cm /Im0 Do", Back,
       "q 100 0 0 100 0 0 cm /Im0 Do Q 0 0 10 10 re f 100 0 0 100 0 0 cm"},
      {"state alone is no unit", "/Im0 Do 1 0 0 RG 2 w", Front,
       "refused: the page has only one content unit to arrange"},
      {"state carried past a state run", "1 0 0 RG 2 w /Im0 Do 0 0 10 10 re f", Front,
       "1 0 0 RG 2 w 0 0 10 10 re f q 1 0 0 RG 2 w /Im0 Do Q"},
      {"shared unit, taken out to the front", "0 0 1 1 re f q /Im0 Do 0 0 10 10 re f Q", Front,
       "0 0 1 1 re f q 0 0 10 10 re f Q q /Im0 Do Q"},
      {"shared unit, taken out to the back", "q /Im0 Do 0 0 10 10 re f Q 0 0 1 1 re f", Back,
       "q /Im0 Do Q q 0 0 10 10 re f Q 0 0 1 1 re f"},
      {"a marked unit moves whole", "/P BMC /Im0 Do EMC 0 0 10 10 re f", Front,
       "0 0 10 10 re f /P BMC q /Im0 Do Q EMC"},
      {"shared marked content", "/Artifact BMC /Im0 Do 0 0 10 10 re f EMC 0 0 5 5 re f", Front,
       "refused: cannot rearrange an image that shares a marked-content sequence with other "
       "content"},
      {"nested marked content", "/P BMC /Span BMC /Im0 Do EMC EMC 0 0 1 1 re f", Front,
       "refused: cannot rearrange an image out of a nested marked-content sequence"},
      // A cm with extra operands takes its last six, as the placements'
      // listing and viewers read it: a zero matrix at the destination.
      {"content ending in an open array", "/Im0 Do 1[0 0 0 0 0 0 cm Do", Front,
       "refused: unsupported graphics state: non-invertible CTM"},
      {"a cm with a stray operand at the destination",
       "/Im0 Do 0 0 1 1 re f 1 2 0 0 2 0 0 cm 0 0 5 5 re f", Front,
       "0 0 1 1 re f 1 2 0 0 2 0 0 cm 0 0 5 5 re f q 0.5 0 0 0.5 0 0 cm /Im0 Do Q"},
      {"an unclosed unit", "0 0 1 1 re f q /Im0 Do", Back,
       "refused: cannot arrange an image across graphics or marked-content boundaries"},
      {"a marked unit that leaves its cm behind",
       "/P BMC 2 0 0 2 0 0 cm /Im0 Do EMC 0 0 10 10 re f", Front,
       "refused: cannot arrange an image across graphics or marked-content boundaries"},
      {"text object", "BT /Im0 Do ET 0 0 1 1 re f", Front,
       "refused: an image inside a text object cannot be arranged"},
      {"257 q", nested(257, "/Im0 Do") + " 0 0 1 1 re f", Front,
       "refused: the image graphics state is too deeply nested"},
      {"gs repeated under its own matrix",
       "q 2 0 0 2 0 0 cm /GS0 gs 0.5 0 0 0.5 0 0 cm q /Im0 Do Q Q 0 0 10 10 re f", Front,
       "q 2 0 0 2 0 0 cm /GS0 gs 0.5 0 0 0.5 0 0 cm Q 0 0 10 10 re f q 2 0 0 2 0 0 cm /GS0 gs 0.5 "
       "0 0 0.5 0 0 cm "
       "q /Im0 Do Q Q"},
      {"soft mask at the destination", "/Im0 Do /GS1 gs 0 0 10 10 re f", Front,
       lead +
           "moving the image would alter opacity, blend mode, soft mask, or printing parameters"},
      {"stroke colour only at the destination", "/Im0 Do 1 0 0 RG 0 0 10 10 re S", Front,
       "1 0 0 RG 0 0 10 10 re S q 0 G /Im0 Do Q"},
      {"text state only at the destination", "/Im0 Do 2 Tz BT /F1 12 Tf (a) Tj ET", Front,
       "2 Tz BT /F1 12 Tf (a) Tj ET q BT 100 Tz ET /Im0 Do Q"},
      {"a clip in force at both places", "0 0 50 50 re W n /Im0 Do 0 0 10 10 re f", Front,
       "0 0 50 50 re W n 0 0 10 10 re f q /Im0 Do Q"},
      {"an inherited clip re-created", "0 0 10 10 re f 0 0 50 50 re W n /Im0 Do", Back,
       "q 0 0 m 50 0 l 50 50 l 0 50 l h W n /Im0 Do Q 0 0 10 10 re f 0 0 50 50 re W n"},
      {"past a clip the image was not under", "/Im0 Do 0 0 50 50 re W n 0 0 10 10 re f", Front,
       lead + "moving the image past a clipping path would change what part of it shows"},
      {"own clip under another matrix",
       "q 0 0 10 10 re f Q 2 0 0 2 0 0 cm q 0 0 5 5 re W n /Im0 Do Q", Back,
       lead + "moving the image would alter clipping path transform"},
  };
  for (const ArrangeCase& c : cases) {
    pdf::CosDocument document = page_document(c.content, arrange_resources, {image6, form7});
    const std::string before = page_text(document);
    const auto result = edit_image(document, 0, 0, ImageArrange{c.direction});
    EXPECT_EQ(outcome(result, document), c.expected) << c.name;
    if (!result) EXPECT_EQ(page_text(document), before) << c.name;
  }
}

// The text of each content stream of page 1.
std::vector<std::string> part_texts(const pdf::CosDocument& document) {
  // Streams are kept apart, because the two tests below ask in which of them the moved bytes end
  // up.
  auto page = page_for_edit(document, 0);
  auto parts = read_page_content(document, page->dictionary);
  std::vector<std::string> out;
  for (const ContentPart& part : *parts) out.emplace_back(part.data.begin(), part.data.end());
  return out;
}

TEST(ImageArranging, InsertedBytesStayWithTheDestinationsStream) {
  const std::string second = stream_object("", "0 0 1 1 re f");
  // Streams 4 and 8 hold one unit each, so the move crosses from one stream into the other.
  pdf::CosDocument front = page_document("/Im0 Do", xobjects, {image6, form7, second}, "/Contents [4 0 R 8 0 R]");
  ASSERT_TRUE(edit_image(front, 0, 0, ImageArrange{ArrangeDirection::Front}));
  // The stream the image left stays on the page, empty, and the line break keeps the f and the q
  // apart.
  EXPECT_EQ(part_texts(front), (std::vector<std::string>{"", "0 0 1 1 re f\nq\n/Im0 Do\nQ\n"}));
  pdf::CosDocument back = page_document("0 0 1 1 re f", xobjects, {image6, form7, stream_object("", "/Im0 Do")},
                                        "/Contents [4 0 R 8 0 R]");
  ASSERT_TRUE(edit_image(back, 0, 0, ImageArrange{ArrangeDirection::Back}));
  EXPECT_EQ(part_texts(back), (std::vector<std::string>{"q\n/Im0 Do\nQ\n0 0 1 1 re f", ""}));
}

TEST(ImageArranging, AddedItemStreamsGetTheImageBesideThem) {
  // Stream 8 is an added item's: the image goes into a stream after it.
  const std::string added = stream_object("/VNAdded << /Kind /Text >>", "q 0 0 10 10 re f Q");
  pdf::CosDocument document = page_document("/Im0 Do", xobjects, {image6, form7, added}, "/Contents [4 0 R 8 0 R]");
  ASSERT_TRUE(edit_image(document, 0, 0, ImageArrange{ArrangeDirection::Front}));
  // The added item's bytes are the same as before; the image has a third stream to itself.
  EXPECT_EQ(part_texts(document), (std::vector<std::string>{"", "q 0 0 10 10 re f Q", "q\n/Im0 Do\nQ\n"}));
  const pdf::SharedObject page = pdf::get_object(document, 3, 0);
  const pdf::CosArray* contents = page->as_dictionary()->get("Contents")->as_array();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ((*contents)[1], pdf::CosObject::reference(8, 0));

  // The destination shares the added stream with other content.
  const std::string shared = stream_object("/VNAdded << /Kind /Text >>", "q 0 0 10 10 re f Q /Fm0 Do");
  pdf::CosDocument refused_page = page_document("/Im0 Do", xobjects, {image6, form7, shared}, "/Contents [4 0 R 8 0 R]");
  const auto result = edit_image(refused_page, 0, 0, ImageArrange{ArrangeDirection::Front});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "cannot arrange an image inside an added item's content stream");
}

// Six draws come to three placements. /Fb has a /Matrix of five numbers, /Ps is neither image nor
// form, and /Gone is not in the resources; they are passed over without an error.
TEST(ImagePlacements, BoxesMatricesAndSkippedDos) {
  const std::string shifted = stream_object("/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 5 5]", "");
  const std::string five = stream_object("/Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 5]", "");
  const std::string ps = stream_object("/Subtype /PS", "");
  pdf::CosDocument document = page_document(
      "q 100 0 0 50 10 20 cm /Im0 Do Q /Fa Do /Fb Do /Ps Do /Gone Do q 0 0 50 50 re W n q 1 0 0 1 300 300 cm /Im0 Do Q Q",
      "/XObject << /Im0 6 0 R /Fa 7 0 R /Fb 8 0 R /Ps 9 0 R >>", {image6, shifted, five, ps});
  auto list = list_image_placements(document, 0);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3U);
  const ImagePlacement& image = (*list)[0];
  EXPECT_EQ(image.page_box, (Rect{10, 20, 110, 70}));
  EXPECT_EQ(image.visible_box, (Rect{10, 20, 110, 70}));
  EXPECT_EQ(image.width, 2U);
  EXPECT_EQ(image.height, 3U);
  EXPECT_FALSE(image.is_form);
  EXPECT_EQ(image.xobject_id, (pdf::CosObjectId{6, 0}));
  // q is operation 0, cm 1 and Do 2.
  EXPECT_EQ(image.operation_index, 2U);
  const ImagePlacement& form = (*list)[1];
  EXPECT_TRUE(form.is_form);
  // The bounding box 0..10, doubled and shifted by 5 through the form's /Matrix, is 5..25.
  EXPECT_EQ(form.page_box, (Rect{5, 5, 25, 25}));
  EXPECT_EQ(form.resource_name, "Fa");
  // Pixel sizes belong to images; a form gives 0.
  EXPECT_EQ(form.width, 0U);
  // The unit square at 300 300 lies outside the clip 0..50. It is listed all the same, with its
  // clips but without a visible box.
  const ImagePlacement& outside = (*list)[2];
  EXPECT_EQ(outside.visible_box, std::nullopt);
  EXPECT_EQ(outside.clip_box, (Rect{0, 0, 50, 50}));
  ASSERT_EQ(outside.clips.size(), 1U);
  EXPECT_FALSE(outside.clips[0].crop_marker);
}

// Both /S /Transparency and a /CS are needed; otherwise there is no colour space, shown here as a
// dash.
TEST(ImagePlacements, PageGroupColourSpace) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Group << /S /Transparency /CS /DeviceCMYK >>", "DeviceCMYK"},
      {"/Group << /S /Transparency >>", "-"},
      {"/Group << /S /Other /CS /DeviceCMYK >>", "-"},
      {"", "-"},
  };
  for (const auto& [entries, expected] : cases) {
    pdf::CosDocument document = page_document("", "", {}, entries);
    auto page = page_for_edit(document, 0);
    const auto cs = page_group_colour_space(document, page->dictionary);
    EXPECT_EQ(cs && cs->as_name() ? cs->as_name()->bytes : std::string("-"), expected) << entries;
  }
}

// The tracker over a content text; the error text, or nothing.
std::string track(const std::string& text, ClipTracker& tracker) {
  // The one part end is the length of the text, so it is parsed as a single stream.
  const pdf::ByteBuffer bytes(text.begin(), text.end());
  for (const auto& op : content::parse_content(bytes, {bytes.size()}).operations) {
    // Stops at the first refused operation. The tracker belongs to the caller and keeps its state,
    // so a second call goes on where the first ended.
    if (auto r = check_image_clip_budget(tracker, op); !r) return r.error().text();
  }
  return {};
}

TEST(ClipTracking, ClipBoxesAndTheirStates) {
  struct Case {
    const char* content;
    Rect box;
    std::size_t clips;
  };
  // The first clip replaces the starting box, even outside it, as 700 800 shows. Under the quarter
  // turn x is 300 less y, so 0..50 becomes 250..300. A curve is measured by what it reaches and
  // not by its control points: the one with controls at height 100 tops out at 75. A line with no
  // current point gives a clip that is counted but leaves the box alone. Q brings back both the
  // box and the list.
  const std::vector<Case> cases = {
      {"100 100 100 100 re W n", {100, 100, 200, 200}, 1},
      {"700 800 10 10 re W n", {700, 800, 710, 810}, 1},
      {"q 100 100 100 100 re W n Q", {0, 0, 612, 792}, 0},
      {"0 1 -1 0 300 0 cm 0 0 100 50 re W* n", {250, 0, 300, 100}, 1},
      {"10 10 l W n", {0, 0, 612, 792}, 1},
      {"0 0 m 0 100 100 100 100 0 c h W n", {0, 0, 100, 75}, 1},
      {"0 0 m 100 0 l 100 50 50 100 v h W n", {0, 0, 100, 100}, 1},
      {"100 100 100 100 re f", {0, 0, 612, 792}, 0},
  };
  for (const Case& c : cases) {
    ClipTracker tracker = new_clip_tracker({0, 0, 612, 792});
    EXPECT_EQ(track(c.content, tracker), "") << c.content;
    EXPECT_EQ(tracker.clip_box, c.box) << c.content;
    EXPECT_EQ(tracker.clips.size(), c.clips) << c.content;
  }
}

TEST(ClipTracking, MarkersCoordinatesAndBudget) {
  ClipTracker tracker = new_clip_tracker({0, 0, 612, 792});
  // The second marker stands before a path that clips; the path after the first is painted and
  // adds no clip.
  EXPECT_EQ(track("/VarnostaImageCrop MP 0 0 10 10 re f /VarnostaImageCrop MP 0 0 5 5 re W n", tracker), "");
  ASSERT_EQ(tracker.clips.size(), 1U);
  EXPECT_TRUE(tracker.clips[0].crop_marker);
  // A rectangle is a move, three lines and a close.
  EXPECT_TRUE(tracker.clips[0].path->size() == 5U);

  ClipTracker wild = new_clip_tracker({0, 0, 612, 792});
  // Numbers in text operators are not held to the limit; the same size in a cm is refused in the
  // next check.
  EXPECT_EQ(track("BT (x) Tj 2e12 0 Td ET", wild), "");
  EXPECT_EQ(track("2000000000000 0 0 1 0 0 cm", wild), "the image path contains invalid coordinates");

  std::string many;
  for (int i = 0; i < 257; ++i) many += "0 0 10 10 re W n ";
  ClipTracker busy = new_clip_tracker({0, 0, 612, 792});
  EXPECT_EQ(track(many, busy), "");
  // 257 clips are taken without complaint, and the q that would save them is what is refused.
  EXPECT_EQ(busy.clips.size(), 257U);
  EXPECT_EQ(track("q", busy), "the image clip or graphics state exceeds its complexity budget");
}

TEST(ClipTracking, IntersectRects) {
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {5, 5, 20, 20}), (Rect{5, 5, 10, 10}));
  // Rectangles that share just an edge have no area in common, so there is no result.
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {10, 0, 20, 10}), std::nullopt);
  // An edge that is not a number gives way to the other rectangle's.
  EXPECT_EQ(intersect_rects({0, 0, 10, 10}, {std::nan(""), 2, 5, 5}), (Rect{0, 2, 5, 5}));
}

TEST(ImageScopes, BoundaryAndMarkers) {
  const std::string text = "q /VarnostaImageCrop MP 0 0 1 1 re W n /Im0 Do Q /VarnostaImageCrop MP 0 0 1 1 re f";
  const pdf::ByteBuffer bytes(text.begin(), text.end());
  // Numbered from 0: q, MP, re, W, n, the Do at 5, the Q at 6, then a second marker at 7 whose
  // path is filled.
  const auto ops = content::parse_content(bytes, {bytes.size()}).operations;
  // The range runs from the marker to just past the n, end not included. The marker at 7 has no
  // clip after it and is not reported.
  EXPECT_EQ(find_crop_markers(ops, 0, ops.size()), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 5}}));
  auto scope = find_image_scope(ops, 5, "cropped", ops.size());
  ASSERT_TRUE(scope);
  EXPECT_TRUE(scope->clipped);
  ASSERT_TRUE(scope->inner);
  EXPECT_EQ(scope->inner->q, 0U);
  EXPECT_EQ(scope->inner->close, 6U);
  // With the bound at 3 the Q at 6 is out of reach, so no pair is given around the image.
  EXPECT_FALSE(find_image_scope(ops, 5, "cropped", 3)->inner);
  // An index past the end is an error, not a read beyond the list.
  EXPECT_EQ(find_image_scope(ops, 99, "moved", ops.size()).error().text(), "the image operation is missing");
}

}  // namespace
}  // namespace varnosta::edit

namespace varnosta::edit {
namespace {

// Element i is object 6 + i, and the references in the forms and in ungroup_resources go by that,
// so new objects belong at the end. It copies image6, which must therefore stay defined higher up
// in this same file.
const std::vector<std::string> ungroup_objects = {
    image6,
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 5 0 R >> >>",
                  "BT /F1 12 Tf (a) Tj ET"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /F1 9 0 R >> >>",
                  "BT /F1 12 Tf (a) Tj ET"),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> /Resources << "
                  "/ExtGState << /Gm << "
                  "/BM /Multiply >> >> >>",
                  "1 g 0 0 10 10 re f /Gm gs"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> /Resources << "
                  "/ExtGState << /Gm << "
                  "/BM /Multiply >> >> >>",
                  "/Gm gs 0 0 5 5 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /StructParents 3", "0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /Pattern << /P1 14 0 R >> >>",
                  "/Pattern cs /P1 scn 0 0 10 10 re f"),
    stream_object("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2 "
                  "/Resources << >>",
                  "0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 5 5]", "q q 0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /K true >>",
                  "0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources 5", "0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10]", "EMC"),
    // 19: a form whose nested form 20 names the image /Im5 only in 19's
    // resources; 21: the same with an /Im0 that is not the page's /Im0.
    stream_object(
        "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm1 20 0 R /Im5 6 0 R >> >>",
        "/Fm1 Do"),
    stream_object("/Subtype /Form /BBox [0 0 10 10] /Resources << /ProcSet [/PDF] >>", "/Im5 Do"),
    stream_object(
        "/Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /Fm2 22 0 R /Im0 7 0 R >> >>",
        "/Fm2 Do"),
    stream_object("/Subtype /Form /BBox [0 0 10 10]", "/Im0 Do"),
    // 23-26: forms the placement listing reads, whose content it would
    // refuse in the page: a number beyond what it reads, in the content and
    // in the bounding box (the clip the page gets); as many clips and saved
    // states as it follows, which the ungrouping's own clip and state pass.
    stream_object("/Subtype /Form /BBox [0 0 10 10]", "9999999999999999 0 10 10 re f"),
    stream_object("/Subtype /Form /BBox [0 0 1e13 10]", "0 0 1 1 re f"),
    stream_object("/Subtype /Form /BBox [0 0 10 10]",
                  [] {
                    std::string clips;
                    // Counted from the library's own limit, so the form holds exactly as many
                    // clips as are followed, whatever the limit is.
                    for (std::size_t i = 0; i < clip_entry_limit; ++i) clips += "0 0 1 1 re W n ";
                    return clips;
                  }()),
    stream_object("/Subtype /Form /BBox [0 0 10 10]",
                  nested(static_cast<int>(clip_saved_state_limit), "")),
};
const std::string ungroup_resources =
    "/XObject << /Im0 6 0 R /Fa 7 0 R /Fb 8 0 R /Fo 10 0 R /Fg 11 0 R /Ft 12 0 R /Fp 13 0 R /Fq 15 "
    "0 R /Fk 16 0 R "
    "/Fr 17 0 R /Fe 18 0 R /Fs 19 0 R /Fn 21 0 R /Fc 23 0 R /Fw 24 0 R /Fl 25 0 R /Fv 26 0 R >> "
    "/ExtGState << /Half << /ca 0.5 >> >>";

// Ungrouping writes q, the form's matrix if it has one, its bounding box as a clip, the content,
// an n that ends a path left open, and a Q. A form that leaves two q open, as /Fq does, gets two
// more Q so that the page's state comes back.
TEST(Ungrouping, TableOfResultsAndRefusals) {
  const std::string lead = "refused: this artwork can't be ungrouped: ";
  // /F1 in /Fa is the page's own font and keeps its name; in /Fb it is another font and becomes
  // /VNUg1. Under 2 0 0 2 0 0 cm the pattern of /Fp has to be copied with a new matrix, as
  // /VNUgPat1. Of the two groups with a blend mode, /Fo sets it after its last painting and can be
  // opened, while /Fg paints under it and can't. The tagged /Ft is refused when it is drawn twice
  // or the page has an MCID of its own.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Fa Do", "q 0 0 10 10 re W n BT /F1 12 Tf (a) Tj ET n Q"},
      {"/Fb Do", "q 0 0 10 10 re W n BT /VNUg1 12 Tf (a) Tj ET n Q"},
      {"BT /Fa Do ET", lead + "it is drawn inside an unfinished path or text object"},
      {"0 0 10 10 re /Fa Do", lead + "it is drawn inside an unfinished path or text object"},
      {"/Half gs /Fa Do", "/Half gs q 0 0 10 10 re W n BT /F1 12 Tf (a) Tj ET n Q"},
      {"/Half gs /Fo Do",
       lead + "it is a transparency group drawn translucent, blended or under a soft mask"},
      {"/Fo Do", "q 0 0 10 10 re W n 1 g 0 0 10 10 re f /VNUg1 gs n Q"},
      {"/Fg Do", lead + "it is a transparency group with blend modes inside, or content inside "
                        "that can't be checked"},
      {"/Ft Do", "q 0 0 10 10 re W n 0 0 1 1 re f n Q"},
      {"/Ft Do /Ft Do",
       lead + "it is tagged content (Tags panel); edit its text in a copy without tags"},
      {"/P << /MCID 0 >> BDC EMC /Ft Do",
       lead + "it is tagged content (Tags panel); edit its text in a copy without tags"},
      {"/Fp Do", "q 0 0 10 10 re W n /Pattern cs /VNUg1 scn 0 0 10 10 re f n Q"},
      {"2 0 0 2 0 0 cm /Fp Do",
       "2 0 0 2 0 0 cm q 0 0 10 10 re W n /Pattern cs /VNUgPat1 scn 0 0 10 10 re f n Q"},
      {"/Fq Do", "q 1 0 0 1 5 5 cm 0 0 10 10 re W n q q 0 0 1 1 re f n Q Q Q"},
      {"/Fk Do", lead + "it is a knockout transparency group"},
      {"/Fr Do", lead + "its resources can't be read"},
      {"/Fe Do", lead + "its content ends marked content it didn't begin"},
      {"/Im0 Do", "refused: only grouped Form artwork can be ungrouped"},
      // The nested form keeps finding the image by its name.
      {"/Fs Do", "q 0 0 10 10 re W n /VNUg1 Do n Q"},
      {"/Fn Do", lead + "it draws a nested form or pattern that uses its XObject /Im0, a name the "
                        "page gives to another"},
      // The page could not be listed again (fuzz-edit-ungroup).
      {"/Fc Do", lead + "the page would then hold what the image edits can't read (the image path "
                        "contains invalid "
                        "coordinates)"},
      {"/Fw Do", lead + "the page would then hold what the image edits can't read (the image path "
                        "contains invalid "
                        "coordinates)"},
      {"/Fl Do", lead + "the page would then hold what the image edits can't read (the image clip "
                        "or graphics state "
                        "exceeds its complexity budget)"},
      {"/Fv Do", lead + "the page would then hold what the image edits can't read (the image clip "
                        "or graphics state "
                        "exceeds its complexity budget)"},
  };
  for (const auto& [content, expected] : cases) {
    pdf::CosDocument document = page_document(content, ungroup_resources, ungroup_objects);
    auto list = list_image_placements(document, 0);
    ASSERT_TRUE(list && !list->empty()) << content;
    const auto result = edit_image(document, 0, 0, ImageUngroup{});
    EXPECT_EQ(outcome(result, document), expected) << content;
    // After a success as after a refusal, the page must still be readable for the next edit.
    EXPECT_TRUE(list_image_placements(document, 0)) << content;
  }
}

// A form drawing a nested form that finds its image only in the outer
// form's resources, the nested form itself in the outer form's resources or
// (as in qpdf's form-xobjects-some-resources2.pdf) only in the page's:
// poppler draws the ungrouped page as it drew the input.
TEST(Ungrouping, PopplerDrawsTheInheritedImage) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  for (const bool nested_on_the_page : {false, true}) {
    SCOPED_TRACE(nested_on_the_page ? "the nested form among the page's resources" : "the nested form in the form's");
    // Objects 6, 7 and 8: the image, the outer form and the nested one. The pixel data has zero
    // bytes in it, so its length of 12, four pixels of three bytes, is given outright; without it
    // the string would end at the first zero.
    const std::vector<std::string> objects = {
        stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                      std::string("\xff\x00\x00\x00\x80\x00\x00\x00\xff\x20\x20\x20", 12)),
        stream_object(std::string("/Subtype /Form /BBox [0 0 300 300] /Resources << /XObject << ") +
                          (nested_on_the_page ? "" : "/Fm1 8 0 R ") + "/Im5 6 0 R >> >>",
                      "0 0 1 rg 0 0 20 20 re f /Fm1 Do"),
        stream_object("/Subtype /Form /BBox [0 0 300 300] /Resources << /ProcSet [/PDF /ImageC] >>",
                      "q 300 0 0 300 0 0 cm /Im5 Do Q"),
    };
    const std::string page = "q 1 0 0 1 100 200 cm /Fs Do Q";
    pdf::CosDocument document = page_document(
        page, nested_on_the_page ? "/XObject << /Fs 7 0 R /Fm1 8 0 R >>" : "/XObject << /Fs 7 0 R >>", objects);
    base_testing::TempDir dir;
    const auto draw = [&](const pdf::CosDocument& doc, const std::string& name) {
      auto bytes = pdf::save_document(doc, pdf::SaveOptions{});
      EXPECT_TRUE(bytes);
      const std::string path = (dir.path() / (name + ".pdf")).string();
      // The unnamed stream is closed at the end of the statement, so the file is complete before
      // pdftoppm opens it.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
      const std::string out = (dir.path() / name).string();
      // -singlefile leaves the page number out of the output name, which is therefore out with
      // .ppm added. At 36 dots an inch the page is drawn at half its size in points.
      const auto run = base_testing::run_command("pdftoppm -r 36 -singlefile " + base_testing::shell_quote(path) + " " +
                                                 base_testing::shell_quote(out));
      EXPECT_EQ(run.status, 0);
      // The exit status alone doesn't tell that each XObject was found, so the program's messages
      // are searched as well.
      EXPECT_EQ(run.output.find("unknown"), std::string::npos) << run.output;
      return base_testing::read_ppm(out + ".ppm");
    };
    // Drawn before the edit, since edit_image changes the document itself.
    const auto before = draw(document, "before");
    ASSERT_TRUE(edit_image(document, 0, 0, ImageUngroup{}));
    const auto after = draw(document, "after");
    ASSERT_TRUE(before && after);
    // A ratio of 40 dB allows for slight differences in drawing but not for a missing image.
    EXPECT_GE(base_testing::psnr(*before, *after), 40.0);
    // A nested form the page already has keeps its name; one brought along from the outer form
    // gets a new one.
    EXPECT_NE(page_text(document).find(nested_on_the_page ? "/Fm1 Do" : "/VNUg1 Do"), std::string::npos)
        << page_text(document);
  }
}

TEST(Ungrouping, ScaledPatternsAreCopiedAndTaggedFormsReported) {
  pdf::CosDocument document = page_document("2 0 0 2 0 0 cm /Fp Do", ungroup_resources, ungroup_objects);
  ASSERT_TRUE(edit_image(document, 0, 0, ImageUngroup{}));
  const pdf::SharedObject page = pdf::get_object(document, 3, 0);
  const pdf::CosDictionary* patterns =
      page->as_dictionary()->get("Resources")->as_dictionary()->get("Pattern")->as_dictionary();
  ASSERT_NE(patterns, nullptr);
  const pdf::CosObject* copy = patterns->get("VNUgPat1");
  ASSERT_NE(copy, nullptr);
  // A tiling pattern is a stream, and a stream can't stand directly inside a dictionary, so the
  // entry has to be a reference.
  ASSERT_NE(copy->as_reference(), nullptr);
  const pdf::SharedObject pattern = pdf::resolve_object(document, *copy);
  const auto matrix = content::matrix_from_operands(*pattern->as_stream()->dict.get("Matrix")->as_array());
  // The scaling in force at the draw moves into the copy's matrix. Once the content is the page's,
  // the pattern goes by the page's own space, and the cm before it no longer counts.
  EXPECT_EQ(matrix, (Matrix{2, 0, 0, 2, 0, 0}));
  // An entry under /VNUg1 is there too, beside the copy that the content uses.
  EXPECT_NE(patterns->get("VNUg1"), nullptr);

  // ungroup_artwork is called directly in this half, to see the tagged value it returns.
  pdf::CosDocument tagged = page_document("/Ft Do", ungroup_resources, ungroup_objects);
  auto entry = page_for_edit(tagged, 0);
  auto parts = read_page_content(tagged, entry->dictionary);
  const auto joined = read_content_parts(*parts);
  const auto ops = content::parse_content(joined.bytes, joined.part_ends).operations;
  pdf::SharedObject holder;
  const pdf::CosDictionary* resources = pdf::resolve_to_dictionary(tagged, entry->dictionary.get("Resources"), holder);
  pdf::DecodeBudget budget = pdf::default_decode_budget();
  auto result = ungroup_artwork(tagged, *resources, ops, 0, nullptr, Matrix{}, budget);
  ASSERT_TRUE(result);
  // The form's /StructParents number, which an untagged page can take over.
  EXPECT_EQ(result->tagged, 3);
}

}  // namespace
}  // namespace varnosta::edit
