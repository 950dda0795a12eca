// Glyph rasters cut out of a page image: the crop, the ink components and
// the matching of a line's ink to its characters, on lines drawn here with
// boxes at the default cells (advance 0.5 em, ink from 0.05 to 0.45 em).
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "glifos_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace tolvanesk::motor;
using namespace glyph_fixture;

TEST(LineRasterCrop, SizeAndContrast) {
  struct Case {
    const char* name;
    std::uint64_t w, h;
    bool ink;
    bool raster;
  };
  const std::vector<Case> cases{
      {"4 × 4 with ink", 4, 4, true, true},
      {"3 pixels wide", 3, 4, true, false},
      {"3 pixels high", 4, 3, true, false},
      {"flat paper", 20, 20, false, false},
  };
  for (const Case& c : cases) {
    Canvas canvas(c.w, c.h);
    if (c.ink) canvas.fill(0, 0, static_cast<std::int64_t>(c.w) / 2, static_cast<std::int64_t>(c.h));
    const auto r = crop_line_raster(canvas.image(), 0, 0, static_cast<double>(c.w), static_cast<double>(c.h));
    EXPECT_EQ(r.has_value(), c.raster) << c.name;
    if (r && c.raster) {
      EXPECT_EQ(r->width, c.w);
      EXPECT_EQ(r->coverage[0], 1.0f);
      EXPECT_EQ(r->coverage[c.w - 1], 0.0f);
      EXPECT_EQ(r->ink[0], 1);
      EXPECT_EQ(r->ink[c.w - 1], 0);
    }
  }
  // Ink 39 grey levels below the paper is too little contrast, 40 is enough.
  for (const auto& [grey, wanted] : std::vector<std::pair<std::uint8_t, bool>>{{216, false}, {215, true}}) {
    Canvas canvas(10, 10);
    canvas.fill(0, 0, 5, 10, grey);
    const auto r = crop_line_raster(canvas.image(), 2, 2, 6, 6);
    EXPECT_EQ(r.has_value(), wanted) << int(grey);
    if (r) {
      EXPECT_EQ(r->coverage[0], 1.0f);
    }
  }
  // A pixel buffer shorter than the image reads as black beyond its end.
  Canvas canvas(8, 8);
  canvas.pixels.resize(8 * 4 * 4);
  const auto r = crop_line_raster(PageImage{canvas.pixels, 8, 8}, 0, 0, 8, 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->ink[0], 0);
  EXPECT_EQ(r->ink[63], 1);
}

TEST(LineRasterCrop, HistogramQuantile) {
  std::array<std::uint32_t, 256> h{};
  h[10] = 1;
  h[20] = 3;
  h[200] = 4;
  struct Case {
    int lo, hi;
    double q;
    double level;
  };
  for (const Case& c : std::vector<Case>{{0, 255, 0.5, 20}, {0, 255, 0.6, 200}, {0, 255, 0.1, 10}, {0, 100, 0.5, 20}, {-5, 15, 1, 10},
                                        {21, 199, 0.5, NAN}, {30, 20, 0.5, NAN}, {150, 300, 0, 150}}) {
    const double v = histogram_quantile(h, c.lo, c.hi, c.q);
    if (std::isnan(c.level))
      EXPECT_TRUE(std::isnan(v)) << c.lo << ".." << c.hi;
    else
      EXPECT_EQ(v, c.level) << c.lo << ".." << c.hi;
  }
}

TEST(InkComponents, EightNeighboursAndBoxes) {
  // Two diagonal pixels join; a third pixel stands apart; the mask is one
  // pixel short of the image, whose last pixel is then background.
  const std::vector<std::uint8_t> mask{1, 0, 0, 1,  //
                                       0, 1, 0, 1,  //
                                       0, 0, 0};
  const LabelledInk ink = label_ink_components(mask, 4, 3);
  ASSERT_EQ(ink.components.size(), 2u);
  EXPECT_EQ(ink.components[0], (InkComponent{0, 0, 2, 2, 2, 1}));
  EXPECT_EQ(ink.components[1], (InkComponent{3, 0, 4, 2, 2, 2}));
  EXPECT_EQ(ink.labels, (std::vector<std::uint32_t>{1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 0}));
}

TEST(GlyphRasters, StackedPartsRulesAndSpecks) {
  Canvas canvas(140, 50);
  const SampleLine line = draw_line(canvas, U"nié onab-dun");
  canvas.fill(start, base + 2, start + 110, base + 3);  // a rule under the line, 5.5 em long
  canvas.fill(42, base - 3, 43, base - 2);             // a speck in the word gap
  const auto r = glyph_rasters(canvas.image(), line, 3, nullptr, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, line.text);
  EXPECT_DOUBLE_EQ(r->baseline_y, base);
  EXPECT_DOUBLE_EQ(r->left_x, start + 1);
  const std::u32string expected = U"niéonab-dun";
  ASSERT_EQ(r->glyphs.size(), expected.size());
  const std::int64_t pens[] = {10, 20, 30, 45, 55, 65, 75, 85, 95, 105, 115};
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const GlyphRaster& g = r->glyphs[k];
    EXPECT_EQ(g.character, static_cast<std::uint32_t>(expected[k]));
    const double x0 = g.line->x0;
    const double left = expected[k] == U'-' ? 2 : 1;
    const double right = expected[k] == U'-' ? 8 : 9;
    EXPECT_DOUBLE_EQ(g.ink_left + x0, static_cast<double>(pens[k]) + left) << k;
    EXPECT_DOUBLE_EQ(g.ink_right + x0, static_cast<double>(pens[k]) + right) << k;
    EXPECT_DOUBLE_EQ(g.baseline_y + g.line->y0, base) << k;
    EXPECT_EQ(g.line, r->glyphs[0].line);
  }
  // The dot of i and the accent of é belong to their letters' windows.
  const GlyphRaster& i = r->glyphs[1];
  EXPECT_LE(static_cast<double>(i.top) + i.line->y0, base - 15);
  EXPECT_GT(glyph_coverage_at(i, 23 - static_cast<std::int64_t>(i.line->x0), base - 13 - static_cast<std::int64_t>(i.line->y0)), 0.9f);
  const GlyphRaster& e = r->glyphs[2];
  EXPECT_LE(static_cast<double>(e.top) + e.line->y0, base - 16);
  // Outside the window nothing is read: the neighbouring n's ink.
  EXPECT_EQ(glyph_coverage_at(i, 18 - static_cast<std::int64_t>(i.line->x0), base - 5 - static_cast<std::int64_t>(i.line->y0)), 0.0f);

  ASSERT_EQ(r->pairs.size(), 10u);
  EXPECT_EQ(r->pairs[0], (GlyphPair{100, 3, U'n', U'i', false}));
  EXPECT_TRUE(r->pairs[2].across_words);
  EXPECT_DOUBLE_EQ(r->pairs[2].gap, 350);
  EXPECT_EQ(std::count_if(r->pairs.begin(), r->pairs.end(), [](const GlyphPair& p) { return p.across_words; }), 1);
}

TEST(GlyphRasters, CapitalsLineHasNoXHeight) {
  // Every box 10 px high: for lower-case tall letters that is too short, and
  // the letter-class test refuses them; a line of capitals has no x-height
  // to test against, so all its letters are kept.
  struct Case {
    std::u32string text;
    std::size_t glyphs;
  };
  for (const Case& c : std::vector<Case>{{U"ABCD", 4}, {U"abdc", 2}, {U"1234", 4}}) {
    Canvas canvas(80, 50);
    std::u32string drawn = c.text;
    for (char32_t& ch : drawn) ch = U'x';  // every box x-height high
    SampleLine line = draw_line(canvas, drawn);
    line.text.clear();
    for (const char32_t ch : c.text) line.text += static_cast<char>(ch);
    const auto r = glyph_rasters(canvas.image(), line, 0, nullptr, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->glyphs.size(), c.glyphs) << line.text;
  }
}

TEST(GlyphRasters, MissingSpaceIsPutBack) {
  Canvas canvas(120, 50);
  const SampleLine line = draw_line(canvas, U"abcdef", 2, 12);
  const auto r = glyph_rasters(canvas.image(), line, 0, nullptr, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, "abc def");
  ASSERT_EQ(r->glyphs.size(), 6u);
  ASSERT_EQ(r->pairs.size(), 5u);
  EXPECT_TRUE(r->pairs[2].across_words);
  EXPECT_FALSE(r->pairs[1].across_words);
  // Without the retry the text stays as it came.
  const auto once = glyph_rasters(canvas.image(), line, 0, nullptr, false);
  ASSERT_TRUE(once);
  EXPECT_EQ(once->text, "abcdef");
}

TEST(GlyphRasters, LinesWithoutUsableInk) {
  Canvas canvas(60, 50);
  SampleLine line = draw_line(canvas, U"ab");
  struct Case {
    const char* name;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{{"blank text", " \xEF\xBB\xBF "}, {"empty text", ""}}) {
    line.text = c.text;
    EXPECT_FALSE(glyph_rasters(canvas.image(), line, 0, nullptr, true)) << c.name;
  }
  Canvas flat(60, 50);
  line.text = "ab";
  EXPECT_FALSE(glyph_rasters(flat.image(), line, 0, nullptr, true));
}

TEST(GlyphRasters, MeasuringStopsAtSixteenPagesOfCrops) {
  Canvas canvas(100, 50);
  const SampleLine drawn = draw_line(canvas, U"nn");
  SampleLine full = drawn;
  full.x = 0;
  full.width = 100;
  // Each crop is the whole 100 × 50 page (the box grown by its margins).
  full.y = 0;
  full.height = 50;
  std::vector<SampleLine> lines(20, full);
  lines[0].px_per_em = 7.9;  // too small to measure: costs nothing
  const auto measured = measure_lines(canvas.image(), lines, nullptr, nullptr);
  ASSERT_EQ(measured.size(), 20u);
  EXPECT_FALSE(measured[0]);
  for (std::size_t j = 1; j <= 16; ++j) EXPECT_TRUE(measured[j]) << j;
  for (std::size_t j = 17; j < 20; ++j) EXPECT_FALSE(measured[j]) << j;
}

}  // namespace
