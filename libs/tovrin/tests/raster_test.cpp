/*
 * Renders small one-page documents, written here as content streams and resource strings, and
 * checks the pixels that come out. Most of the tests are tables: a row goes through one_page() and
 * render_doc() and is sampled at points given in page units, with rows counted from the top. The
 * page tests cover raster size, offsets, background and state left behind by the content. The text
 * and function tests near the end compare two ways of drawing the same thing, or our picture with
 * those of mutool and pdftoppm made from the same PDF text.
 */
#include "render_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tovrin {
namespace {

using namespace std::string_literals;

using testing::one_page;
using testing::render_doc;

// The tolerance applies to each colour channel. Rows with exact blends tighten it to 2, while the
// CMYK row widens it to 40, since that conversion has no single right answer.
struct Probe {
  double x;  // page units, y upwards
  double y;
  std::array<int, 3> rgb;
  int tolerance = 8;
};

// Rows fill the fields by position, so a row without extra objects still writes `{}` before its
// probes. The resources refer to `objects` by number, starting at 5.
struct DrawCase {
  std::string name;
  std::string content;
  std::string resources = "<< >>";
  std::map<int, std::string> objects;
  std::vector<Probe> probes;
};

// No widths and no font file: Helvetica is one of the standard fonts, which a reader supplies
// itself.
const std::string helvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
constexpr std::array<int, 3> white{255, 255, 255};
constexpr std::array<int, 3> red{255, 0, 0};
constexpr std::array<int, 3> green{0, 255, 0};
constexpr std::array<int, 3> blue{0, 0, 255};
constexpr std::array<int, 3> black{0, 0, 0};

// White probes carry half of the proof, as they show where clips, dashes, masks and missing
// extends keep paint away.
TEST(RasterDraw, ContentDrawsWhereItShould) {
  // The `s` suffix on strings with \x00 matters: a plain literal turned into std::string would end
  // at the first zero byte and cut the image data short. Expected values are simple sums: black at
  // alpha 0.5 over white is 127.5, so 128. A 20-wide stroke round the square from 30 to 70 reaches
  // from 20 to 80, so 22 and 78 are red. In the stencil the byte 0x40 has bits 0 and 1 first; 0
  // paints, so the left half is red and the right stays white.
  const std::vector<DrawCase> cases = {
      {"fill", "1 0 0 rg 10 10 30 30 re f", "<< >>", {}, {{25, 25, red}, {60, 60, white}}},
      {"singular cm in q..Q leaves a later square",
       "q 0 0 0 0 0 0 cm 0 0 1 rg 0 0 100 100 re f 0 0 1 RG 5 w 0 0 m 100 100 l S Q 1 0 0 rg 60 60 20 20 re f",
       "<< >>", {}, {{70, 70, red}, {20, 20, white}, {50, 50, white}}},
      {"rectangle clip", "10 10 20 20 re W n 0 0 1 rg 0 0 100 100 re f", "<< >>", {},
       {{20, 20, blue}, {50, 50, white}}},
      {"clip ends at Q", "q 10 10 20 20 re W n Q 0 0 1 rg 0 0 100 100 re f", "<< >>", {}, {{50, 50, blue}}},
      {"curved clip", "0 50 m 0 77.6 22.4 100 50 100 c 77.6 100 100 77.6 100 50 c 100 22.4 77.6 0 50 0 c "
                      "22.4 0 0 22.4 0 50 c W n 0 g 0 0 100 100 re f",
       "<< >>", {}, {{50, 50, black}, {3, 3, white}, {97, 97, white}}},
      {"even-odd", "0 g 10 10 80 80 re 30 30 40 40 re f*", "<< >>", {}, {{20, 20, black}, {50, 50, white}}},
      {"non-zero", "0 g 10 10 80 80 re 30 30 40 40 re f", "<< >>", {}, {{20, 20, black}, {50, 50, black}}},
      {"fill alpha", "/G0 gs 0 g 0 0 100 100 re f", "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {},
       {{50, 50, {128, 128, 128}, 2}}},
      {"multiply", "1 0 0 rg 0 0 100 100 re f /G1 gs 0 0 1 rg 0 0 50 100 re f",
       "<< /ExtGState << /G1 << /BM /Multiply >> >> >>", {}, {{25, 50, black}, {75, 50, red}}},
      {"fill and stroke in a group keep the stroke's reach",
       "/G0 gs 0 0 1 rg 1 0 0 RG 20 w 30 30 40 40 re B", "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {},
       {{50, 50, {128, 128, 255}, 2}, {22, 50, red}, {21, 21, red}, {78, 78, red}, {5, 5, white}}},
      // Knocked out: the half-transparent stroke over white, not over the fill.
      {"fill and stroke knock each other out", "/G0 gs 0 0 1 rg 1 0 0 RG 20 w 30 30 40 40 re B",
       "<< /ExtGState << /G0 << /ca 0.5 /CA 0.5 >> >> >>", {},
       {{35, 50, {255, 128, 128}, 2}, {25, 50, {255, 128, 128}, 2}, {50, 50, {128, 128, 255}, 2}}},
      {"stroke", "0 0 1 RG 10 w 0 50 m 100 50 l S", "<< >>", {}, {{50, 50, blue}, {50, 60, white}}},
      {"dashed stroke", "0 G 10 w [20 20] 0 d 0 50 m 100 50 l S", "<< >>", {},
       {{10, 50, black}, {30, 50, white}, {50, 50, black}}},
      {"gray, rgb and cmyk colours", "0.5 g 0 0 30 100 re f 0 1 0 rg 30 0 30 100 re f 0 0 0 1 k 60 0 40 100 re f",
       "<< >>", {}, {{15, 50, {128, 128, 128}, 2}, {45, 50, green}, {80, 50, {35, 31, 32}, 40}}},
      {"axial shading", "/Sh0 sh",
       "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>",
       {}, {{2, 50, {250, 0, 5}, 10}, {50, 50, {128, 0, 128}, 8}, {98, 50, {5, 0, 250}, 10}}},
      {"radial shading", "/Sh0 sh",
       "<< /Shading << /Sh0 << /ShadingType 3 /ColorSpace /DeviceGray /Coords [50 50 0 50 50 50] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >> >> >>",
       {}, {{50, 50, white, 10}, {75, 50, {128, 128, 128}, 10}, {2, 2, white}}},
      {"shading pattern fill", "/Pattern cs /P0 scn 0 0 50 100 re f",
       "<< /Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] "
       "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [0 1 0] /N 1 >> >> >> >> >>",
       {}, {{25, 50, green}, {75, 50, white}}},
      {"inline RGB image", "q 100 0 0 100 0 0 cm BI /W 2 /H 1 /CS /RGB /BPC 8 ID \xff\x00\x00\x00\xff\x00 EI Q"s,
       "<< >>", {}, {{25, 50, red}, {75, 50, green}}},
      {"image rows run from the top", "q 100 0 0 100 0 0 cm BI /W 1 /H 2 /CS /G /BPC 8 ID \x00\xff EI Q"s, "<< >>", {},
       {{50, 75, black}, {50, 25, white}}},
      {"image under fill alpha", "/G0 gs q 100 0 0 100 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x00 EI Q"s,
       "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {}, {{50, 50, {128, 128, 128}, 2}}},
      {"stencil under fill alpha", "/G0 gs q 0 g 100 0 0 100 0 0 cm BI /W 1 /H 1 /IM true /BPC 1 ID \x00 EI Q"s,
       "<< /ExtGState << /G0 << /ca 0.5 >> >> >>", {}, {{50, 50, {128, 128, 128}, 2}}},
      {"image under Multiply", "1 0 0 rg 0 0 100 100 re f /G1 gs q 100 0 0 100 0 0 cm BI /W 1 /H 1 /CS /RGB /BPC 8 "
                               "ID \x00\x00\xff EI Q"s,
       "<< /ExtGState << /G1 << /BM /Multiply >> >> >>", {}, {{50, 50, black}}},
      {"stencil mask", "q 1 0 0 rg 100 0 0 100 0 0 cm BI /W 2 /H 1 /IM true /BPC 1 ID \x40 EI Q", "<< >>", {},
       {{25, 50, red}, {75, 50, white}}},
      {"image with a soft mask", "q 100 0 0 100 0 0 cm /Im0 Do Q",
       "<< /XObject << /Im0 5 0 R >> >>",
       {{5, testing::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /SMask 6 0 R",
                                   std::string("\x00\x00", 2))},
        {6, testing::stream_object("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8",
                                   std::string("\xff\x00", 2))}},
       {{25, 50, black}, {75, 50, white}}},
      {"form with a group under alpha", "/G0 gs /Fm0 Do",
       "<< /ExtGState << /G0 << /ca 0.5 >> >> /XObject << /Fm0 5 0 R >> >>",
       {{5, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 50 100] /Group << /S /Transparency >>",
                                   "0 g 0 0 100 100 re f")}},
       {{25, 50, {128, 128, 128}, 2}, {75, 50, white}}},
      {"text", "BT /F1 60 Tf 20 30 Td (H) Tj ET", helvetica, {}, {{27, 50, black}, {40, 65, white}}},
      {"text mode 3 draws nothing", "BT 3 Tr /F1 60 Tf 20 30 Td (H) Tj ET", helvetica, {}, {{27, 50, white}}},
      {"text mode 7 clips later drawing", "BT 7 Tr /F1 60 Tf 20 30 Td (H) Tj ET 0 0 1 rg 0 0 100 100 re f", helvetica,
       {}, {{27, 50, blue}, {5, 95, white}, {40, 65, white}}},
      {"text mode 7 without outlines does not clip",
       "BT 7 Tr /F1 60 Tf 20 30 Td ( ) Tj ET 0 0 1 rg 0 0 100 100 re f", helvetica, {}, {{5, 95, blue}}},
      {"text stroke", "BT 1 Tr 4 w 1 0 0 RG /F1 60 Tf 20 30 Td (H) Tj ET", helvetica, {},
       {{26, 31, red}, {80, 90, white}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.content, c.resources, c.objects);
    const auto r = render_doc(doc);
    ASSERT_FALSE(r.error) << *r.error;
    // The probes' rows are taken as 100 minus y, which is right for a raster of exactly this
    // height.
    ASSERT_EQ(r.width, 100u);
    ASSERT_EQ(r.height, 100u);
    for (const Probe& p : c.probes) {
      // Column 25 covers x 25 to 26, but row 75 covers y 24 to 25: a whole-number probe samples
      // the pixel just below its y. This matters for points placed close to an edge.
      const auto px = r.at(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(100 - p.y));
      // The background is opaque white, so alpha stays full even where half-transparent paint was
      // laid over it.
      EXPECT_EQ(px[3], 255);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(px[k], p.rgb[k], p.tolerance) << "at " << p.x << " " << p.y << " channel " << k;
      }
    }
  }
}

TEST(RasterDraw, ThinAndDegenerateShapesStillShow) {
  struct Case {
    std::string name;
    std::string content;
    // 0 asks for exactly none; other values are a lower bound, with three times the value as the
    // upper one.
    int min_marked;  // pixels darker than 250 in rows 45..55
  };
  // Both lines are 80 units long, so 75 leaves room at the ends. They lie on y 50, the border
  // between two rows; ink spread over both gives 160 pixels, within 3 × 75 = 225, while three full
  // rows would give 240 and fail.
  const std::vector<Case> cases = {
      {"zero-width stroke is one pixel wide", "0 G 0 w 10 50 m 90 50 l S", 75},
      {"zero-height rectangle is a hairline", "0 g 10 50 80 0 re f", 75},
      {"a one-point path shows nothing", "0 G 10 w 50 50 m S", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = one_page(c.content);
    const auto r = render_doc(doc);
    int marked = 0;
    for (std::uint32_t y = 45; y < 55; ++y) {
      for (std::uint32_t x = 0; x < 100; ++x) {
        // The limit of 250 counts faint, smoothed pixels as well as black ones.
        if (r.at(x, y)[0] < 250) ++marked;
      }
    }
    if (c.min_marked == 0) {
      EXPECT_EQ(marked, 0);
    } else {
      EXPECT_GE(marked, c.min_marked);
      EXPECT_LE(marked, 3 * c.min_marked);
    }
  }
}

// Goes through the page entry's settings one after another: size from scale, a buffer of the wrong
// length, a crop box off the page, offsets, and a transparent background.
TEST(RasterPage, SizesPlacementAndBuffer) {
  struct SizeCase {
    std::string media;
    float scale;
    std::uint16_t width;
    std::uint16_t height;
  };
  // Fractions are cut off, not rounded: 612 × 1.3 = 795.6 gives 795, and 792 × 1.3 = 1029.6 gives
  // 1029. /Rotate 90 swaps the sides, and /UserUnit 2 doubles them.
  const std::vector<SizeCase> sizes = {
      {"/MediaBox [0 0 612 792]", 0.5F, 306, 396},
      {"/MediaBox [0 0 612 792]", 1.3F, 795, 1029},
      {"/MediaBox [0 0 612 792] /Rotate 90", 1.0F, 792, 612},
      {"/MediaBox [0 0 100 100] /UserUnit 2", 1.0F, 200, 200},
  };
  for (const SizeCase& c : sizes) {
    auto doc = one_page("", "<< >>", {}, c.media);
    PageRenderSettings render;
    render.scale_x = render.scale_y = c.scale;
    EXPECT_EQ(raster_size(doc.pages[0], render), std::make_pair(c.width, c.height)) << c.media << " " << c.scale;
  }

  // A buffer one byte short or long is left as it is.
  auto doc = one_page("0 g 0 0 100 100 re f");
  for (int delta : {-1, 1}) {
    // The right length is 100 × 100 × 4 = 40,000 bytes; these buffers have 39,999 and 40,001. The
    // 7 is a mark that neither the white background nor the black fill would leave behind.
    std::vector<std::uint8_t> pixels(100 * 100 * 4 + delta, 7);
    RenderContextParts parts = render_context_parts_new();
    auto result = interpret_page_with_annotations(doc.pages[0], parts, interpret::default_settings(),
                                                  PageDrawOptions{}, PageRenderSettings{}, pixels);
    // A wrong length is not reported as an error: the call succeeds and draws nothing.
    EXPECT_TRUE(result);
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t b) { return b == 7; }));
  }

  // A crop box outside the media box clips everything; the background
  // still covers the raster.
  // (The syntax layer falls back to the media box for such a crop box,
  // so the page record is set by hand.)
  auto outside = one_page("0 g -1000 -1000 3000 3000 re f");
  // A copy of the record, so the crop box can be set without touching the document's own page.
  syntax::SyntaxPage page = outside.pages[0];
  page.crop_box = {200, 200, 300, 300};
  PageRenderSettings fixed;
  fixed.width = 100;
  fixed.height = 100;
  const auto r = testing::render_page(page, fixed);
  // A step of 9 visits 0, 9, up to 99, so the first and last rows and columns are among the 144
  // samples.
  for (std::uint32_t y = 0; y < 100; y += 9) {
    for (std::uint32_t x = 0; x < 100; x += 9) EXPECT_EQ(r.at(x, y), (std::array<int, 4>{255, 255, 255, 255}));
  }

  // Offsets shift the page: a tile of the lower-left quarter at scale 2.
  auto quarter = one_page("1 0 0 rg 0 0 50 50 re f");
  // At scale 2 the whole page is 200 × 200 pixels. An offset_y of 100 passes over the upper 100
  // rows, so the tile shows page x 0 to 50 and y 50 to 0, exactly the red square. Without the
  // offset, pixel (0, 0) would be the page's upper left corner, which is white.
  PageRenderSettings tile;
  tile.width = 100;
  tile.height = 100;
  tile.scale_x = tile.scale_y = 2;
  tile.offset_x = 0;
  tile.offset_y = 100;
  const auto t = testing::render_page(quarter.pages[0], tile);
  EXPECT_EQ(t.at(50, 50), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(t.at(0, 0), (std::array<int, 4>{255, 0, 0, 255}));

  // A transparent background stays transparent where nothing is drawn.
  PageRenderSettings clear;
  // Alpha 0 in place of the opaque white used elsewhere. The unpainted pixel must keep all four
  // zeros, while the red one gets full alpha from the fill.
  clear.background_colour = {0, 0, 0, 0};
  const auto c = testing::render_page(quarter.pages[0], clear);
  EXPECT_EQ(c.at(75, 25), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(c.at(25, 75), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(RasterPage, ContentSplitAcrossReadsDrawsTheSame) {
  // An inline image and strings longer than one read of the content.
  std::string data(70000, '\x80');
  // 70,000 equal samples are squeezed into 100 columns, so whatever way they are averaged the
  // result is 0x80, or 128. A sample lost or misread at the border between two reads would shift
  // the parsing of all that follows.
  std::string content = "q 100 0 0 100 0 0 cm BI /W 70000 /H 1 /CS /G /BPC 8 ID " + data + " EI Q ";
  content += "BT /F1 20 Tf 10 10 Td (" + std::string(70000, 'H') + ") Tj ET 1 0 0 rg 60 60 20 20 re f";
  auto doc = one_page(content, helvetica);
  const auto r = render_doc(doc);
  // The red square comes last in the content, so it appears only if the reader found the end of
  // both the image and the long string.
  EXPECT_EQ(r.at(70, 30), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_NEAR(r.at(50, 50)[0], 128, 2);
  // The baseline at y 10 is row 90, so the letters stand in the rows just above it. Nearly all of
  // the 70,000 fall off the right side of the page.
  EXPECT_GT(r.dark_pixels(10, 70, 100, 90), 100);
}

TEST(RasterPage, UnbalancedSavesLeaveNoStateForAnnotations) {
  // Three saves stay open when the content ends. If they leaked, the annotation would shrink to
  // the lower left 10 × 10 units and be clipped to the square from 1 to 3.
  auto doc = one_page("q q q 0.1 0 0 0.1 0 0 cm 10 10 20 20 re W n 1 0 0 rg", "<< >>",
                      {{5, "<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 6 0 R >> >>"},
                       {6, testing::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 100]",
                                                  "0 0 1 rg 50 0 50 100 re f")}},
                      "/MediaBox [0 0 100 100] /Annots [5 0 R]");
  const auto r = render_doc(doc);
  // Neither the clip nor the transform of the open saves reaches the
  // annotation.
  EXPECT_EQ(r.at(75, 50), (std::array<int, 4>{0, 0, 255, 255}));
  // The form paints its right half alone, so white here shows that the blue is in its proper place
  // and not spread over the page.
  EXPECT_EQ(r.at(25, 50), (std::array<int, 4>{255, 255, 255, 255}));
}

namespace tovrin {
namespace {

// Each row draws one colour over the whole page and reads the middle pixel.
TEST(RasterDraw, RecolouringForReading) {
  // Text only: black becomes the dark colour's opposite end, as the
  // luminance picks between light and dark.
  struct Case {
    std::string name;
    RecolourSettings settings;
    std::string colour;
    bool text;
    std::array<int, 3> want;
  };
  // Judging by the rows below, the third member is what black turns into and the fourth what white
  // turns into. A second member of 1 takes in fills as well as text; a first member of 1 leaves
  // lighter colours as they were.
  const RecolourSettings inverse{0, 0, {255, 255, 255}, {0, 0, 0}};
  const RecolourSettings every_draw{0, 1, {255, 255, 255}, {0, 0, 0}};
  const RecolourSettings dark_only{1, 0, {255, 255, 255}, {0, 0, 0}};
  // Colours between the two ends are mixed by luminance: with a weight of 0.2126 for red, pure red
  // gives 255 × (1 - 0.2126) = 200.8, so 201 in each channel. The kept grey is 0.2 × 255 = 51.
  const std::vector<Case> cases = {
      {"black text", inverse, "0 0 0", true, {255, 255, 255}},
      {"white text", inverse, "1 1 1", true, {0, 0, 0}},
      {"red text", inverse, "1 0 0", true, {201, 201, 201}},
      {"a fill keeps its colour", inverse, "1 0 0", false, {255, 0, 0}},
      {"a fill with every draw", every_draw, "1 0 0", false, {201, 201, 201}},
      {"dark only keeps a lighter colour", dark_only, "0.2 0.2 0.2", true, {51, 51, 51}},
      {"dark only turns black", dark_only, "0 0 0", true, {255, 255, 255}},
  };
  const std::string font = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stem of a very large I, or a rectangle.
    const std::string content = c.text ? c.colour + " rg BT /F1 3000 Tf -367 -100 Td (I) Tj ET"
                                       : c.colour + " rg 0 0 100 100 re f";
    auto doc = testing::one_page(content, font);
    PageRenderSettings render;
    render.recolour = c.settings;
    // A grey page, so that a glyph drawn nowhere cannot pass.
    render.background_colour = {0.5F, 0.5F, 0.5F, 1};
    const auto r = testing::render_doc(doc, 0, render);
    ASSERT_FALSE(r.error);
    const auto px = r.at(50, 50);
    // One step of rounding is allowed, no more.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.want[k], 1) << "channel " << k;
  }
}

// Text on the page itself is painted straight onto the surface through
// cached glyph masks; inside a group (a layer of its own) the rasteriser
// paints the same masks. Both give the same pixels, and a clip that cuts
// glyphs cuts them alike.
TEST(RasterText, GlyphMasksPaintAlikeOnThePageAndInAGroup) {
  // The uneven offsets start the lines at different fractions of a pixel, and the sizes vary too.
  // Of the two Tm matrices, the first merely moves the text; the second turns it by about 58
  // degrees and scales it by about 0.94.
  const std::string text =
      "0 0 0.5 rg BT /F1 9 Tf 3.3 80.15 Td (Quick brown fox) Tj 0.37 -11.1 Td (jumps over) Tj "
      "/F1 13.7 Tf 0.61 -15.3 Td (the lazy dog) Tj 0 0 0 rg -1.9 -16.45 Td (QUICK 0123) Tj "
      "1 0 0 1 20.2 5.8 Tm (rotated) Tj 0.5 0.8 -0.8 0.5 60.1 20.3 Tm (turned) Tj ET";
  // Each clip ends in a space, because the text or `/X Do` is joined directly to it.
  const struct {
    const char* name;
    std::string clip;
  } cases[] = {
      {"whole page", ""},
      {"clipped mid-glyph", "10.5 10.25 50.25 55.6 re W n "},
      {"clipped by a curve", "0 50 m 0 77.6 22.4 100 50 100 c 77.6 100 100 77.6 100 50 c 50 0 l h W n "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = testing::one_page(c.clip + text, helvetica);
    const std::string form = testing::stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> /Resources " + helvetica,
        text);
    // The clip stands in the page's content, outside the form, so here it cuts the group, while in
    // the plain page it cuts the text directly.
    auto grouped = testing::one_page(c.clip + "/X Do", "<< /XObject << /X 5 0 R >> >>", {{5, form}});
    PageRenderSettings render;
    render.scale_x = render.scale_y = 2;
    const auto a = testing::render_doc(plain, 0, render);
    const auto b = testing::render_doc(grouped, 0, render);
    ASSERT_FALSE(a.error);
    ASSERT_FALSE(b.error);
    // Two blank pages would also be equal, so the text must have left a fair amount of ink.
    EXPECT_GT(a.dark_pixels(0, 0, a.width, a.height), 300);
    // Byte for byte, with no tolerance.
    EXPECT_TRUE(a.rgba == b.rgba);
    // Picks out the rectangular clip by its first character; the curved one begins with 0. Another
    // clip that starts with 1 would be held to the bounds below as well.
    if (!c.clip.empty() && c.clip[0] == '1') {
      // Nothing of the text outside the clip's box.
      for (std::uint32_t y = 0; y < a.height; ++y) {
        for (std::uint32_t x = 0; x < a.width; ++x) {
          // At scale 2 the clip runs from 2 × 10.5 = 21 to 2 × 60.75 = 121.5 across, and from 200
          // - 131.7 = 68.3 to 200 - 20.5 = 179.5 down. Pixels cut by its edge may hold some ink,
          // so columns 20 to 121 and rows 68 to 179 are let through.
          const bool outside = x < 20 || x >= 122 || y < 200 - 132 || y >= 200 - 20;
          if (outside && a.at(x, y) != std::array<int, 4>{255, 255, 255, 255}) {
            ADD_FAILURE() << "ink at " << x << " " << y;
            // One stray pixel is enough; going on could report thousands. This also ends the test
            // for the remaining rows.
            return;
          }
        }
      }
    }
  }
}


// Ink of a glyph in one picture: its first and last dark columns within
// the glyph's own cell (page units; none when the cell holds no ink).
std::optional<std::pair<double, double>> ink_in_cell(const testing::RgbImage& image, double scale, double x0,
                                                      double x1) {
  std::optional<std::pair<double, double>> ink;
  // A cell may begin left of the page, and turning a negative double into an unsigned number is
  // undefined, so the start is held at 0.
  const auto first = static_cast<std::uint32_t>(std::max(0.0, x0 * scale));
  const auto last = std::min<std::uint32_t>(image.width, static_cast<std::uint32_t>(x1 * scale));
  for (std::uint32_t x = first; x < last; ++x) {
    for (std::uint32_t y = 0; y < image.height; ++y) {
      // Green stands for the darkness of the pixel, which suits the black text measured here.
      if (image.rgb[(std::size_t{y} * image.width + x) * 3 + 1] >= 128) continue;
      if (!ink) ink = std::pair{x / scale, x / scale};
      // Column x covers x / scale to (x + 1) / scale. At scale 4, ink in columns 41 to 58 gives
      // 10.25 to 14.75.
      ink->second = (x + 1) / scale;
      // One dark pixel settles the column.
      break;
    }
  }
  return ink;
}

// A simple TrueType font that is not embedded is drawn with a standard
// substitute of other proportions; every glyph is fitted across to the
// font's own width (here DejaVu Sans's, wider than the substitute's), so
// the words keep their look instead of showing their letters spaced out.
// The glyph cells come from `mutool trace`; the ink in each is where mutool
// draw puts it, and the picture is nearer pdftoppm's than the peers are
// to each other less a decibel.
TEST(RasterText, SubstituteGlyphsFillTheFontsWidths) {
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // 91 widths, in thousandths of the font size, for the codes 32 to 122 named by /FirstChar and
  // /LastChar.
  const std::string widths =
      "317 400 459 837 636 950 779 274 390 390 500 837 317 360 317 336 636 636 636 636 636 636 636 636 636 636 336 "
      "336 837 837 837 530 1000 684 686 698 770 631 575 774 751 294 294 655 557 862 748 787 603 787 694 634 610 731 "
      "684 988 685 610 685 390 336 390 837 500 500 612 634 549 634 615 352 634 633 277 277 579 277 974 633 611 634 "
      "634 411 520 392 633 591 817 591 591 524";
  // The descriptor names no font file, which is what sends each renderer to a substitute.
  const std::string pdf = testing::one_page_text(
      "BT /F1 40 Tf 10 30 Td (seven elephants) Tj ET", "<< /Font << /F1 5 0 R >> >>",
      {{5, "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /Encoding /WinAnsiEncoding /FirstChar 32 "
           "/LastChar 122 /Widths [" + widths + "] /FontDescriptor 6 0 R >>"},
       {6, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1020 -462 1792 1232] "
           "/ItalicAngle 0 /Ascent 928 /Descent -235 /CapHeight 729 /StemV 80 >>"}},
      "/MediaBox [0 0 400 100]");
  base_testing::TempDir dir("tovrin-substitute-widths");
  const std::string file = (dir.path() / "page.pdf").string();
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string q = base_testing::shell_quote(file);
  // Error output is dropped so that warnings cannot mix with the trace that is searched below.
  const auto trace = base_testing::run_command("mutool trace " + q + " 1", 60, base_testing::ErrorOutput::discarded);
  ASSERT_EQ(trace.status, 0);
  (void)base_testing::run_command("mutool draw -q -r 288 -o " +
                                  base_testing::shell_quote((dir.path() / "m.ppm").string()) + " " + q + " 1");
  (void)base_testing::run_command("pdftoppm -r 288 -singlefile " + q + " " +
                                  base_testing::shell_quote((dir.path() / "p").string()));
  const auto mupdf = testing::read_ppm(dir.path() / "m.ppm");
  const auto poppler = testing::read_ppm(dir.path() / "p.ppm");
  // The two drawing commands' statuses are ignored; having both pictures is the condition for
  // going on.
  ASSERT_TRUE(mupdf && poppler);

  PageRenderSettings render;
  // 288 / 72 = 4, the same pixel grid as the peers' pictures.
  render.scale_x = render.scale_y = 4;
  const auto r = testing::render_doc(syntax::testing::open_text(pdf), 0, render);
  ASSERT_FALSE(r.error);
  const testing::RgbImage mine = testing::rgb_of(r);

  // The groups are the character, its x in page units, and its advance as a fraction of the font
  // size.
  const std::regex glyph(R"re(<g unicode="([^"]*)"[^>]* x="([-0-9.]+)" y="[-0-9.]+" adv="([-0-9.]+)")re");
  int cells = 0;
  for (std::sregex_iterator it(trace.output.begin(), trace.output.end(), glyph), end; it != end; ++it) {
    // A space has a cell but no ink, so there would be nothing to compare.
    if ((*it)[1] == " ") continue;
    const double x0 = std::stod((*it)[2]);
    // 40 is the size set by Tf: an e with a width of 0.615 has a cell 24.6 units wide.
    const double x1 = x0 + 40 * std::stod((*it)[3]);
    SCOPED_TRACE(fmt::format("{} at {}", (*it)[1].str(), x0));
    const auto ours = ink_in_cell(mine, 4, x0, x1);
    const auto theirs = ink_in_cell(*mupdf, 4, x0, x1);
    ASSERT_TRUE(ours && theirs);
    // Half a unit is two pixels at this scale.
    EXPECT_NEAR(ours->first, theirs->first, 0.5);
    EXPECT_NEAR(ours->second, theirs->second, 0.5);
    ++cells;
  }
  // `seven elephants` has 5 + 9 letters. The count also fails if the pattern matched nothing, when
  // the loop would have checked no glyph at all.
  EXPECT_EQ(cells, 14);
  const double ours_poppler = testing::psnr(mine, *poppler);
  const double peers = testing::psnr(*poppler, *mupdf);
  std::printf("ours-pdftoppm %.2f ours-mutool %.2f peers %.2f\n", ours_poppler, testing::psnr(mine, *mupdf), peers);
  // With the peers at 25 dB from each other, ours must reach 24 dB against pdftoppm.
  EXPECT_GE(ours_poppler, peers - 1);
}

}  // namespace
}  // namespace tovrin

// A calculator that leaves more values than its Range names gives the top
// of its stack, where pdftoppm takes its colour: the values under them are
// the program's leftovers. Red was drawn where poppler draws blue.
TEST(RasterDraw, CalculatorLeftoversUnderTheOutputs) {
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  // The input is popped and six values are pushed: 1 0 0 0 0.5 1. The Range names three, so the
  // outputs are 0, 0.5 and 1, a blue; the three at the bottom would be 1, 0 and 0, a red.
  const std::string leftovers = testing::stream_object(
      "/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1]", "{ pop 1 0 0 0 0.5 1 }");
  struct Case {
    std::string name;
    std::string content;
    std::string resources;
  };
  // The program throws its input away, so the tint value and the place along the axis do not
  // change the colour, and one pixel can speak for the whole page.
  const std::vector<Case> cases = {
      {"a Separation's tint transform", "/S cs 0.5 scn 0 0 100 100 re f",
       "<< /ColorSpace << /S [/Separation /Spot /DeviceRGB 5 0 R] >> >>"},
      {"a shading's function", "/Sh sh",
       "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function 5 0 R "
       "/Extend [true true] >> >> >>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = testing::one_page_text(c.content, c.resources, {{5, leftovers}});
    base_testing::TempDir dir("tovrin-calculator-leftovers");
    const std::string file = (dir.path() / "page.pdf").string();
    std::ofstream(file, std::ios::binary) << pdf;
    (void)base_testing::run_command("pdftoppm -r 72 -singlefile " + base_testing::shell_quote(file) + " " +
                                    base_testing::shell_quote((dir.path() / "p").string()));
    const auto poppler = testing::read_ppm(dir.path() / "p.ppm");
    ASSERT_TRUE(poppler);
    // The default scale gives one pixel per unit, which matches pdftoppm's 72 dpi.
    const auto r = testing::render_doc(syntax::testing::open_text(pdf));
    ASSERT_FALSE(r.error);
    // Uses the width of pdftoppm's own picture for the row length, at three bytes a pixel.
    const std::size_t at = (std::size_t{50} * poppler->width + 50) * 3;
    const auto ours = r.at(50, 50);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ours[k], poppler->rgb[at + k], 2) << "channel " << k;
    // 0.5 × 255 is 127.5, so 128. The leftovers have 0 as their second value, so this channel
    // holds even if both programs were to take the wrong three.
    EXPECT_NEAR(ours[1], 128, 2) << "the green of the top three";
  }
}

}  // namespace
}  // namespace tovrin
