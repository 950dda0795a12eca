#include "edit/export_objects.hpp"
#include "page_fixture.hpp"

#include "pdf/flate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace varnosta;
using content::PageViewMapping;

const PageViewMapping upright{0, 0, 612, 792, 612, 792, 0};

edit::CollectedPageObjects collect(const pdf::CosDocument& document, std::vector<PageViewMapping> pages,
                                   std::uint64_t allowance = edit::export_image_output_allowance) {
  return edit::collect_page_objects(document, pages, true, allowance);
}

TEST(ExportObjects, ContentsLineTest) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Introduction........12", true},
      {"Introduction \xE2\x80\xA6 12", true},  // one ellipsis counts three dots
      {"Chapter IV . . . . xii  ", true},
      {"\xC3\x89tude ....... 7", true},
      {"Introduction..12", false},
      {"........12", false},
      {"1234 ........ 12", false},
      {"Introduction........", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(edit::is_contents_line(text), expected) << text;
}

TEST(ExportObjects, ContentsLineOfThreeRunsIsOneItem) {
  const struct {
    const char* leader;
    bool merged;
  } cases[] = {{"........", true}, {"..", false}};
  for (const auto& c : cases) {
    const std::string content = std::string("BT /F1 10 Tf 72 700 Td (Introduction) Tj ET ") +
                                "BT /F1 10 Tf 200 700 Td (" + c.leader + ") Tj ET " +
                                "BT /F1 10 Tf 400 700 Td (12) Tj ET";
    const pdf::CosDocument document = edit_testing::page_document(content);
    const auto out = collect(document, {upright});
    ASSERT_EQ(out.pages.size(), 1u);
    const auto& texts = out.pages[0].texts;
    const bool one = texts.size() == 1 && texts[0].text.find("Introduction") != std::string::npos &&
                     texts[0].text.find("12") != std::string::npos;
    EXPECT_EQ(one, c.merged) << c.leader << " gave " << texts.size() << " items";
  }
}

TEST(ExportObjects, StyleFromFontNamesAndViewScale) {
  auto font = [](const char* name) {
    return std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " /Encoding /WinAnsiEncoding >>";
  };
  const std::string content =
      "BT /B 10 Tf 72 700 Td (Bold oblique) Tj ET BT /K 10 Tf 72 600 Td (Black) Tj ET "
      "BT /H 10 Tf 72 500 Td (Heavy) Tj ET BT /R 10 Tf 72 400 Td (Roman) Tj ET";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /B 5 0 R /K 6 0 R /H 7 0 R /R 8 0 R >> >> >>",
      edit_testing::stream_object("", content),
      font("Helvetica-BoldOblique"), font("Arial-Black"), font("FooHeavy"), font("Times-Roman"),
  }));
  struct Expect {
    const char* text;
    bool bold, italic;
  };
  const Expect expected[] = {{"Bold oblique", true, true}, {"Black", true, false}, {"Heavy", true, false},
                             {"Roman", false, false}};
  const PageViewMapping doubled{0, 0, 612, 792, 1224, 1584, 0};
  const PageViewMapping turned{0, 0, 612, 792, 1584, 1224, 90};
  for (const PageViewMapping& mapping : {doubled, turned}) {
    const auto out = collect(document, {mapping});
    const auto& texts = out.pages[0].texts;
    ASSERT_EQ(texts.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(texts[i].text, expected[i].text);
      EXPECT_EQ(texts[i].bold, expected[i].bold) << expected[i].text;
      EXPECT_EQ(texts[i].italic, expected[i].italic) << expected[i].text;
      EXPECT_NEAR(texts[i].font_size, 20, 1e-6);
      EXPECT_NEAR(texts[i].angle, -static_cast<double>(mapping.rotation), 1e-6);
    }
    EXPECT_LE(texts[0].x0, texts[0].x1);
    EXPECT_LE(texts[0].y0, texts[0].y1);
  }
  // Upright and doubled: the first line's baseline at 700 lies 92 below the
  // top, so its box sits near 2 * 700 from the bottom of the view.
  const auto out = collect(document, {doubled});
  EXPECT_NEAR(out.pages[0].texts[0].x0, 144, 1);
  EXPECT_GT(out.pages[0].texts[0].y1, 1400);
  EXPECT_LT(out.pages[0].texts[0].y0, 1400);
}

// Three pages drawing one image object (object 7), page 3 also an inline
// image.
pdf::CosDocument shared_image_document() {
  const std::string pixels(12, '\x80');
  const std::string draw = "q 100 0 0 50 72 600 cm /Im Do Q";
  const std::string inline_image = " q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q";
  auto page = [](int contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im 7 0 R >> >> "
           "/Contents " + std::to_string(contents) + " 0 R >>";
  };
  return pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page(6), page(6), page(8),
      edit_testing::stream_object("", draw),
      edit_testing::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                                  "/BitsPerComponent 8",
                                  pixels),
      edit_testing::stream_object("", draw + inline_image),
  }));
}

TEST(ExportObjects, OneImageObjectIsExportedOnceAndShared) {
  const pdf::CosDocument document = shared_image_document();
  const auto out = collect(document, {upright, upright, upright});
  ASSERT_EQ(out.pages.size(), 3u);
  ASSERT_EQ(out.pages[0].images.size(), 1u);
  ASSERT_EQ(out.pages[1].images.size(), 1u);
  // Page 3's inline image follows, a picture of its own at its place.
  ASSERT_EQ(out.pages[2].images.size(), 2u);
  const edit::ExportImage& drawn_inline = out.pages[2].images[1];
  EXPECT_STREQ(drawn_inline.format, "png");
  ASSERT_TRUE(drawn_inline.data);
  EXPECT_NE(drawn_inline.data.get(), out.pages[2].images[0].data.get());
  EXPECT_NEAR(drawn_inline.x0, 0, 1e-3);
  EXPECT_NEAR(drawn_inline.y1, 10, 1e-3);
  const edit::ExportImage& first = out.pages[0].images[0];
  EXPECT_STREQ(first.format, "png");
  ASSERT_TRUE(first.data);
  EXPECT_EQ(first.data.get(), out.pages[1].images[0].data.get());
  EXPECT_EQ(first.data.get(), out.pages[2].images[0].data.get());
  EXPECT_NEAR(first.x0, 72, 1e-3);
  EXPECT_NEAR(first.y0, 600, 1e-3);
  EXPECT_NEAR(first.x1, 172, 1e-3);
  EXPECT_NEAR(first.y1, 650, 1e-3);
  EXPECT_NEAR(first.width, 100, 1e-9);
  EXPECT_NEAR(first.height, 50, 1e-9);
  EXPECT_TRUE(out.incomplete_pages.empty());

  const auto starved = collect(document, {upright, upright, upright}, 10);
  for (const auto& page : starved.pages) EXPECT_TRUE(page.images.empty());
  EXPECT_EQ(starved.incomplete_pages, (std::vector<std::uint64_t>{0, 1, 2}));

  const auto without = edit::collect_page_objects(document, std::vector<PageViewMapping>{upright}, false,
                                                  edit::export_image_output_allowance);
  EXPECT_TRUE(without.pages[0].images.empty());
}

// A stencil object is a picture for each colour it is drawn in: two uses
// in one colour share it, a third in another has its own.
TEST(ExportObjects, AStencilIsOnePictureAColour) {
  const std::string draw = "q 0 0 1 rg 10 0 0 10 0 0 cm /St Do Q q 0 0 1 rg 10 0 0 10 20 0 cm /St Do Q "
                           "q 1 0 0 rg 10 0 0 10 40 0 cm /St Do Q";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /St 5 0 R >> >> "
      "/Contents 4 0 R >>",
      edit_testing::stream_object("", draw),
      edit_testing::stream_object("/Type /XObject /Subtype /Image /Width 8 /Height 1 /ImageMask true", "\x0f"),
  }));
  const auto out = collect(document, {upright});
  ASSERT_EQ(out.pages[0].images.size(), 3u);
  const auto& images = out.pages[0].images;
  EXPECT_EQ(images[0].data.get(), images[1].data.get());
  EXPECT_NE(images[0].data.get(), images[2].data.get());
  EXPECT_NE(*images[0].data, *images[2].data);
  EXPECT_TRUE(out.incomplete_pages.empty());
}

// A picture the export cannot write leaves its page listed as incomplete:
// a JPEG 2000 picture, one in a colour space the export does not convert
// (Lab, a separation), one whose data stops short. A picture of no size
// and a plain one leave their pages whole.
TEST(ExportObjects, APictureTheExportCannotWriteListsItsPage) {
  auto page = [](int image) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im " +
           std::to_string(image) + " 0 R >> >> /Contents 9 0 R >>";
  };
  const std::string rgb = "/Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace ";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /Count 6 >>",
      page(10), page(11), page(12), page(13), page(14), page(15),
      edit_testing::stream_object("", "q 100 0 0 50 72 600 cm /Im Do Q"),
      edit_testing::stream_object(rgb + "/DeviceRGB /Filter /JPXDecode", std::string(40, '\x01')),
      edit_testing::stream_object(rgb + "[/Lab << /WhitePoint [0.95 1 1.09] >>]", std::string(12, '\x40')),
      edit_testing::stream_object(rgb + "/DeviceRGB", std::string(5, '\x40')),
      edit_testing::stream_object("/Type /XObject /Subtype /Image /Width 0 /Height 2 /BitsPerComponent 8 "
                                  "/ColorSpace /DeviceGray",
                                  ""),
      edit_testing::stream_object(rgb + "/DeviceRGB", std::string(12, '\x40')),
      edit_testing::stream_object(rgb + "[/Separation /Gold /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
                                        "/C1 [0 0.2 0.8 0.1] /N 1 >>]",
                                  std::string(4, '\x40')),
  }));
  const auto out = collect(document, {upright, upright, upright, upright, upright, upright});
  ASSERT_EQ(out.pages.size(), 6u);
  EXPECT_EQ(out.pages[4].images.size(), 1u);
  EXPECT_EQ(out.incomplete_pages, (std::vector<std::uint64_t>{0, 1, 2, 5}));
}

// A page the reader stops on at one of its limits before it has read it all
// is listed as incomplete, whichever the limit: its content past the decode
// budget (nothing of it read), its text past the text budget (all its text
// left out), its walk for images stopped by a coordinate past the walk's
// bound (all its images left out), an annotation's appearance past the text
// budget (it and the later ones left out). A plain page is not listed.
TEST(ExportObjects, APageStoppedAtALimitIsListedAsIncomplete) {
  const std::string spaces(std::size_t{1} << 20, ' ');
  const std::vector<std::uint8_t> packed =
      pdf::zlib_compress(std::span(reinterpret_cast<const std::uint8_t*>(spaces.data()), spaces.size()));
  const std::string blank_mebibyte(packed.begin(), packed.end());
  // 257 parts of one mebibyte each: one more than the decode budget.
  std::string parts = "[";
  for (int i = 0; i < 257; ++i) parts += " 9 0 R";
  parts += " 10 0 R ]";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> "
                           "/XObject << /Im 8 0 R >> >> /Contents ";
  // A soft-text mark whose count alone is charged past the text budget.
  const std::string lots_of_text = "/VNSoft << /N " + std::to_string(edit::default_text_budget + 1) + " >> BDC EMC";
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 13 0 R] /Count 5 >>",
      page + "10 0 R >>",
      page + parts + " >>",
      page + "[10 0 R 11 0 R] >>",
      page + "[10 0 R 12 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      edit_testing::stream_object("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                                  "/BitsPerComponent 8",
                                  "\x80"),
      edit_testing::stream_object("/Filter /FlateDecode", blank_mebibyte),
      edit_testing::stream_object("", "BT /F1 12 Tf 72 700 Td (Plain line) Tj ET q 100 0 0 100 72 400 cm /Im Do Q"),
      edit_testing::stream_object("", lots_of_text),
      edit_testing::stream_object("", "0 0 m 10000000000000 0 l S"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >> /Contents 10 0 R "
      "/Annots [14 0 R 15 0 R] >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [0 0 612 792] /AP << /N 16 0 R >> >>",
      "<< /Type /Annot /Subtype /Stamp /Rect [0 0 612 792] /AP << /N 17 0 R >> >>",
      edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", lots_of_text),
      edit_testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R "
                                  ">> >>",
                                  "BT /F1 12 Tf 72 300 Td (Stamp text) Tj ET"),
  }));
  const auto out = collect(document, {upright, upright, upright, upright, upright});
  ASSERT_EQ(out.pages.size(), 5u);
  EXPECT_EQ(out.pages[0].texts.size(), 1u);
  EXPECT_EQ(out.pages[0].images.size(), 1u);
  EXPECT_TRUE(out.pages[1].texts.empty());
  EXPECT_TRUE(out.pages[2].texts.empty());
  EXPECT_EQ(out.pages[3].texts.size(), 1u);
  EXPECT_TRUE(out.pages[3].images.empty());
  // The page's own line stays; the appearance past the budget and the one
  // after it are left out.
  ASSERT_EQ(out.pages[4].texts.size(), 1u);
  EXPECT_EQ(out.pages[4].texts[0].text, "Plain line");
  EXPECT_EQ(out.incomplete_pages, (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

// Fonts are read once for the document, by their object: a name that stands
// for another font on another page reads that page's font.
TEST(ExportObjects, EachPageReadsTheFontItsNameStandsFor) {
  auto page = [](int font) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
           std::to_string(font) + " 0 R >> >> /Contents 6 0 R >>";
  };
  const pdf::CosDocument document = pdf_testing::open_text(pdf_testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
      page(7), page(8), page(7),
      edit_testing::stream_object("", "BT /F1 12 Tf 72 700 Td (ABBA) Tj ET"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
      "/Differences [65 /X /Y] >> >>",
  }));
  const auto out = collect(document, {upright, upright, upright});
  ASSERT_EQ(out.pages.size(), 3u);
  std::vector<std::string> texts;
  for (const auto& p : out.pages) texts.push_back(p.texts.empty() ? "" : p.texts[0].text);
  EXPECT_EQ(texts, (std::vector<std::string>{"ABBA", "XYYX", "ABBA"}));
}

// Arabic drawn left to right as it shows, in a font whose one glyph for
// lam-alef gives both letters: the export writes the word in reading order,
// on the whole page and where the visible box cuts the run's first glyph.
TEST(ExportObjects, LigatureOfRightToLeftLettersKeepsItsOrder) {
  // E teh, A meem, B lam-alef, C seen: "سلام" after a teh cut away or not.
  const pdf::CosDocument document = edit_testing::page_document(
      "BT /F3 20 Tf 100 700 Td (EABC) Tj ET", "/Font << /F3 6 0 R >>",
      edit_testing::mapped_font_objects(6, {{0x41, "0645"}, {0x42, "06440627"}, {0x43, "0633"}, {0x45, "062A"}}));
  // Teh ends at 113.34: a box from 115 leaves it out.
  const PageViewMapping cut{115, 0, 612, 792, 497, 792, 0};
  std::vector<std::string> texts;
  for (const PageViewMapping& mapping : {upright, cut}) {
    const auto out = collect(document, {mapping});
    ASSERT_EQ(out.pages.size(), 1u);
    texts.push_back(out.pages[0].texts.empty() ? "" : out.pages[0].texts[0].text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"\u0633\u0644\u0627\u0645\u062A", "\u0633\u0644\u0627\u0645"}));
}

// Hebrew drawn from its first letter with the pen moved back after each
// glyph: the export reads it in the order of its letters, on the whole page
// and where the visible box cuts away the glyph drawn last, at the left.
TEST(ExportObjects, GlyphsDrawnBackwardsKeepTheirPlaces) {
  // A alef, B bet, C gimel, each 11.12 wide: alef from 300, bet from
  // 288.88, gimel from 277.76.
  const pdf::CosDocument document = edit_testing::page_document(
      "BT /F3 20 Tf 300 700 Td [(A) 1112 (B) 1112 (C)] TJ ET", "/Font << /F3 6 0 R >>",
      edit_testing::mapped_font_objects(6, {{0x41, "05D0"}, {0x42, "05D1"}, {0x43, "05D2"}},
                                        "/FirstChar 65 /LastChar 67 /Widths [556 556 556]"));
  const PageViewMapping cut{290, 0, 612, 792, 322, 792, 0};
  std::vector<std::string> texts;
  std::vector<double> lefts;
  for (const PageViewMapping& mapping : {upright, cut}) {
    const auto out = collect(document, {mapping});
    ASSERT_EQ(out.pages.size(), 1u);
    ASSERT_EQ(out.pages[0].texts.size(), 1u);
    texts.push_back(out.pages[0].texts[0].text);
    lefts.push_back(out.pages[0].texts[0].x0);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"\u05D0\u05D1\u05D2", "\u05D0\u05D1"}));
  EXPECT_NEAR(lefts[0], 277.76, 0.01);
  EXPECT_NEAR(lefts[1], 288.88 - 290, 0.01);
}

TEST(ExportObjects, BackgroundAndRulesInViewSpace) {
  const pdf::CosDocument document =
      edit_testing::page_document("1 1 1 rg 0 0 612 792 re f 0 0 0 RG 72 100 m 540 100 l S");
  const PageViewMapping turned{0, 0, 612, 792, 792, 612, 90};
  const auto out = collect(document, {upright, turned});
  ASSERT_EQ(out.pages.size(), 2u);  // the second mapping has no page: its record holds the size alone
  ASSERT_TRUE(out.pages[0].background);
  EXPECT_EQ(*out.pages[0].background, (std::array<double, 3>{1, 1, 1}));
  ASSERT_EQ(out.pages[0].ruled_lines.size(), 1u);
  const edit::RuledLine& rule = out.pages[0].ruled_lines[0];
  EXPECT_NEAR(rule.x0, 72, 1e-3);
  EXPECT_NEAR(rule.x1, 540, 1e-3);
  EXPECT_NEAR(rule.y0, 100, 1e-3);
  EXPECT_NEAR(rule.y1, 100, 1e-3);
  EXPECT_TRUE(out.pages[1].texts.empty());
  EXPECT_EQ(out.pages[1].view_width, 792);

  const auto rotated = collect(document, {turned});
  ASSERT_EQ(rotated.pages[0].ruled_lines.size(), 1u);
  const edit::RuledLine& r = rotated.pages[0].ruled_lines[0];
  // A quarter turn clockwise: the horizontal rule stands upright at x = 100.
  EXPECT_NEAR(r.x0, 100, 1e-3);
  EXPECT_NEAR(r.x1, 100, 1e-3);
  EXPECT_NEAR(r.y0, 612 - 540, 1e-3);
  EXPECT_NEAR(r.y1, 612 - 72, 1e-3);
}

}  // namespace
