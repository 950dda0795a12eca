/*
 * Adds printer's marks to one-page documents built in memory and reads back the page's boxes and
 * the marks' content stream. Each test builds page entries, picks the kinds of mark with only(),
 * calls add_printer_marks, and then looks at object 3, the page, through page_box_entry or
 * printer_stream. The call changes the document in place and returns the pages it enlarged, so the
 * tests check both. Refused calls must leave the page object as it was.
 */
#include "edit/printer_marks.hpp"
#include "edit/place.hpp"

#include "pdf/decode_budget.hpp"
#include "pdf/stream_decode.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace varnosta::edit {
namespace {

using Box = std::array<double, 4>;

// One page with the given page entries (boxes) and a little content.
pdf::CosDocument box_page(const std::string& entries) {
  // The page must stay the third object, since the helpers below fetch it as 3 0. It has no
  // /Resources, so the ones found after a call were written by that call.
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R " + entries + " /Contents 4 0 R >>",
      "<< /Length 10 >>\nstream\n0 0 9 9 re\nendstream",
  }));
}

std::optional<Box> page_box_entry(const pdf::CosDocument& document, std::string_view key) {
  // Reads what the page itself says, without the PDF defaults: a missing CropBox gives nullopt,
  // not the MediaBox. The tests use this to tell whether a box was written.
  return read_box_entry(*pdf::get_object(document, 3, 0)->as_dictionary(), document, key);
}

// Walks the page's content elements and decodes the first one tagged as printer's marks, skipping
// the page's own content. The two bracketed texts let a comparison fail with something readable
// when there is no such stream or it can't be decoded.
std::string printer_stream(const pdf::CosDocument& document) {
  for (const pdf::CosObject& e : page_contents_elements(document, {3, 0})) {
    if (placed_stream_kind(document, e) != "PrinterMarks") continue;
    const pdf::SharedObject object = pdf::resolve_object(document, e);
    pdf::DecodeBudget budget = pdf::default_decode_budget();
    auto decoded = pdf::decode_stream_budgeted(budget, document, *object->as_stream());
    return decoded ? std::string(decoded->begin(), decoded->end()) : "<undecodable>";
  }
  return "<none>";
}

// Sets just the five switches; line weight, room and the text prefix keep their defaults until a
// test changes them.
PrinterMarkSettings only(bool crop, bool bleed, bool registration, bool bars, bool info) {
  PrinterMarkSettings s;
  s.crop_marks = crop;
  s.bleed_marks = bleed;
  s.registration_marks = registration;
  s.colour_bars = bars;
  s.page_information = info;
  return s;
}

// Page numbers passed to add_printer_marks count from 0, while its messages count from 1.
const std::vector<std::uint64_t> first = {0};

TEST(PrinterMarks, SideMarginsMakeRoom) {
  // Room 0 on a page whose MediaBox is its trim box: the MediaBox grows by
  // exactly the side margins; the other boxes keep the old crop box.
  struct Case {
    const char* name;
    std::string entries;
    PrinterMarkSettings settings;
    Box media;
  };
  // Margins are measured from the trim box. Crop marks end 24 points outside it, so 0 - 24 = -24
  // and 100 + 24 = 124. In the third case the bleed box falls back to the page's 0..100, 9 points
  // outside the trim box, so the margin is 33: 9 - 33 = -24 and 91 + 33 = 124.
  const Case cases[] = {
      {"bars only: 22", "/MediaBox [0 0 100 100]", only(false, false, false, true, false), {-22, -22, 122, 122}},
      {"crop: 24", "/MediaBox [0 0 100 100]", only(true, false, true, false, false), {-24, -24, 124, 124}},
      {"bleed 9 outside: 33", "/MediaBox [0 0 100 100] /TrimBox [9 9 91 91]", only(true, true, false, false, false),
       {-24, -24, 124, 124}},
      {"bleed equal to trim: 24", "/MediaBox [0 0 100 100] /BleedBox [0 0 100 100]", only(false, true, false, false, false),
       {-24, -24, 124, 124}},
  };
  for (const Case& c : cases) {
    auto document = box_page(c.entries);
    PrinterMarkSettings settings = c.settings;
    settings.make_room = true;
    // Even with room 0 the page grows, because the margin the marks need is the lower bound.
    settings.room = 0;
    auto enlarged = add_printer_marks(document, first, settings, false);
    ASSERT_TRUE(enlarged) << c.name << ": " << enlarged.error().text();
    EXPECT_EQ(*enlarged, first) << c.name;
    EXPECT_EQ(page_box_entry(document, "MediaBox"), c.media) << c.name;
    // The page had no CropBox of its own; one is written so that the new margin is visible.
    EXPECT_EQ(page_box_entry(document, "CropBox"), c.media) << c.name;
  }
  // The bleed case: trim 9..91 with the bleed box 9 points outside it
  // (here the MediaBox) makes every side 9 + 24 = 33 from the trim box.
  auto bleed = box_page("/MediaBox [0 0 100 100] /BleedBox [0 0 100 100] /TrimBox [9 9 91 91]");
  PrinterMarkSettings settings = only(false, true, false, false, false);
  settings.make_room = true;
  ASSERT_TRUE(add_printer_marks(bleed, first, settings, false));
  EXPECT_EQ(page_box_entry(bleed, "MediaBox"), (Box{-24, -24, 124, 124}));
  // Only the MediaBox and CropBox grow. The ArtBox, which the page lacked, is written with the old
  // crop box, since its default would otherwise follow the enlarged one.
  EXPECT_EQ(page_box_entry(bleed, "TrimBox"), (Box{9, 9, 91, 91}));
  EXPECT_EQ(page_box_entry(bleed, "BleedBox"), (Box{0, 0, 100, 100}));
  EXPECT_EQ(page_box_entry(bleed, "ArtBox"), (Box{0, 0, 100, 100}));
  const std::string marks = printer_stream(bleed);
  // The dashed line stands at x = 0, the bleed edge, not at the trim edge 9, and runs from 6 to 24
  // points below the page's old bottom. The empty dash array that follows returns later strokes to
  // solid lines.
  EXPECT_NE(marks.find("[1 1] 0 d\n0 -6 m 0 -24 l S\n"), std::string::npos) << marks;
  EXPECT_NE(marks.find("[] 0 d\n"), std::string::npos);
  // Bleed marks with the bleed box equal to the trim box write no dashes.
  auto same = box_page("/MediaBox [0 0 100 100]");
  ASSERT_TRUE(add_printer_marks(same, first, only(false, true, false, false, false), false));
  EXPECT_EQ(printer_stream(same).find(" d\n"), std::string::npos);
}

TEST(PrinterMarks, OnlyTheCropBoxGrowsWhenTheMediaBoxHasRoom) {
  // The trim box is 60..240, so crop marks reach 60 - 24 = 36 and 240 + 24 = 264. That is outside
  // the crop box but inside the MediaBox, so the crop box moves just that far and the room of 100
  // doesn't push it further.
  auto document = box_page("/MediaBox [0 0 300 300] /CropBox [50 50 250 250] /TrimBox [60 60 240 240]");
  PrinterMarkSettings settings = only(true, false, false, false, false);
  settings.make_room = true;
  settings.room = 100;
  ASSERT_TRUE(add_printer_marks(document, first, settings, false));
  EXPECT_EQ(page_box_entry(document, "MediaBox"), (Box{0, 0, 300, 300}));
  EXPECT_EQ(page_box_entry(document, "CropBox"), (Box{36, 36, 264, 264}));
  // Without making room nothing is enlarged and the marks are drawn anyway.
  auto tight = box_page("/MediaBox [0 0 100 100]");
  auto none = add_printer_marks(tight, first, only(true, false, false, false, false), false);
  ASSERT_TRUE(none);
  // An empty list is still success: it says no page was enlarged, not that no marks were drawn.
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(page_box_entry(tight, "CropBox"), std::nullopt);
}

TEST(PrinterMarks, ContentExactly) {
  auto document = box_page("/MediaBox [0 0 100 100]");
  PrinterMarkSettings settings = only(true, false, false, false, true);
  // The prefix tries each clean-up step: outer spaces are trimmed, the tab becomes a space,
  // \xC3\xA9 is written as the single byte \351, the Chinese character is dropped and the
  // parentheses are escaped. Two spaces then separate it from "1 of 1".
  settings.info_prefix = "  Job\t\xC3\xA9 \xE4\xB8\xAD(1)  ";
  settings.line_weight = 0.5;
  ASSERT_TRUE(add_printer_marks(document, first, settings, false));
  // Each corner of the trim box gets two lines, from 6 to 24 points outside it, which makes eight.
  // The whole stream sits between q and Q and inside marked content, so its graphics state doesn't
  // leak into the page and the marks can be found again.
  EXPECT_EQ(printer_stream(document),
            "q\n/Artifact <</Type /Pagination /Subtype /PrinterMarks /VNMark /PrinterMarks>> BDC\n1 0 0 1 0 0 cm\n"
            "/VNReg CS 1 SCN /VNReg cs 1 scn 0.5 w 0 J\n"
            "0 -6 m 0 -24 l S\n-6 0 m -24 0 l S\n0 106 m 0 124 l S\n-6 100 m -24 100 l S\n"
            "100 -6 m 100 -24 l S\n106 0 m 124 0 l S\n100 106 m 100 124 l S\n106 100 m 124 100 l S\n"
            "BT /VNHelv 7 Tf 1 0 0 1 36 -16 Tm (Job \\351 \\(1\\)  1 of 1) Tj ET\n"
            "EMC\nQ\n");
  // The stream names VNReg and VNHelv, so both must be in the page's resources or a viewer
  // couldn't resolve them.
  const pdf::CosDictionary& resources = *pdf::get_object(document, 3, 0)->as_dictionary()->get("Resources")->as_dictionary();
  const pdf::CosArray& space = *resources.get("ColorSpace")->as_dictionary()->get("VNReg")->as_array();
  ASSERT_EQ(space.size(), 4u);
  // A Separation space has four elements, and the colourant All puts the marks on every printing
  // plate.
  EXPECT_EQ(space[1], pdf::CosObject::name("All"));
  EXPECT_NE(resources.get("Font")->as_dictionary()->get("VNHelv"), nullptr);
  // Replacing leaves one stream of printer marks.
  ASSERT_TRUE(add_printer_marks(document, first, only(false, false, true, true, false), true));
  const std::string again = printer_stream(document);
  EXPECT_NE(again.find(" c S\n"), std::string::npos);
  // The bars sit 8 points above the trim box, 100 + 8 = 108, as 10-point squares starting at x =
  // 36.
  EXPECT_NE(again.find("1 0 0 0 k 36 108 10 10 re f\n"), std::string::npos);
  // After the 25% black square the fill colour goes back to VNReg, so that what is drawn next
  // doesn't inherit the grey.
  EXPECT_NE(again.find("0 0 0 0.25 k 96 108 10 10 re f\n/VNReg cs 1 scn\n"), std::string::npos);
  EXPECT_EQ(remove_added_marks(document, first, MarkKind::PrinterMarks), 1u);
}

TEST(PrinterMarks, RefusalsChangeNothing) {
  struct Case {
    PrinterMarkSettings settings;
    std::string text;
  };
  PrinterMarkSettings thin = only(true, false, false, false, false);
  thin.line_weight = 0.09;
  PrinterMarkSettings thick = thin;
  thick.line_weight = 4.01;
  PrinterMarkSettings nan_weight = thin;
  // NaN compares false with both bounds, so a check written as "below 0.1 or above 4" would let it
  // through.
  nan_weight.line_weight = NAN;
  PrinterMarkSettings room = thin;
  // A weight of 4 is allowed, so the refusal can come only from the room, one point above its
  // limit of 288.
  room.line_weight = 4;
  room.make_room = true;
  room.room = 289;
  const Case cases[] = {
      {only(false, false, false, false, false), "choose at least one kind of mark"},
      {thin, "the line weight must be from 0.1 to 4 points"},
      {thick, "the line weight must be from 0.1 to 4 points"},
      {nan_weight, "the line weight must be from 0.1 to 4 points"},
      {room, "the room to make must be from 0 to 288 points"},
  };
  for (const Case& c : cases) {
    auto document = box_page("/MediaBox [0 0 100 100]");
    const pdf::SharedObject before = pdf::get_object(document, 3, 0);
    auto refused = add_printer_marks(document, first, c.settings, false);
    ASSERT_FALSE(refused) << c.text;
    EXPECT_EQ(refused.error().text(), c.text);
    // The page object compares equal to the one taken before the call, so the refusal came before
    // any box or content was written.
    EXPECT_EQ(pdf::get_object(document, 3, 0), before);
  }
  auto document = box_page("/MediaBox [0 0 100 100]");
  // Page 0 exists and page 1 doesn't: one missing page refuses the whole call, and the error
  // carries the number counted from 0.
  const std::vector<std::uint64_t> beyond = {0, 1};
  EXPECT_EQ(add_printer_marks(document, beyond, only(true, false, false, false, false), false).error(),
            EditError::missing_page(1));
  // The largest page side, and the weights at the bounds.
  auto wide = box_page("/MediaBox [0 0 14380 100]");
  PrinterMarkSettings grow = only(true, false, false, false, false);
  grow.make_room = true;
  EXPECT_EQ(add_printer_marks(wide, first, grow, false).error().text(),
            "page 1 would be wider than the 14400 points a PDF page can be");
  // Both bounds are themselves allowed. Replacement is on, which also works the first time, when
  // there are no marks to replace yet.
  for (const double weight : {0.1, 4.0}) {
    PrinterMarkSettings s = only(true, false, false, false, false);
    s.line_weight = weight;
    EXPECT_TRUE(add_printer_marks(document, first, s, true)) << weight;
  }
}

TEST(PrinterMarks, BoxEntries) {
  // The name /x is skipped, leaving 90 10 80 5, and the corners are then put in order as 80 5 90
  // 10. Three numbers are too few for a box and give no value.
  auto document = box_page("/MediaBox [0 0 100 100] /TrimBox [90 /x 10 80 5] /BleedBox [1 2 3]");
  EXPECT_EQ(page_box_entry(document, "TrimBox"), (Box{80, 5, 90, 10}));
  EXPECT_EQ(page_box_entry(document, "BleedBox"), std::nullopt);
  EXPECT_EQ(page_box_entry(document, "CropBox"), std::nullopt);
}

}  // namespace
}  // namespace varnosta::edit
