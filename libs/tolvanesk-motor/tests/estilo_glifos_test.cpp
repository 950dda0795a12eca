// The glyph style analysis: templates and their iso-lines, side bearings and
// word spaces, digit advances, and whole faces built from drawn lines.
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "glifos_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace tolvanesk::motor;
using namespace glyph_fixture;

Template canvas_of(std::int64_t w, std::int64_t h, std::vector<float> values) { return {std::move(values), w, h}; }

double shoelace(const std::vector<CanvasPoint>& loop) {
  double sum = 0;
  for (std::size_t i = 0; i < loop.size(); ++i)
    sum += loop[i].x * loop[(i + 1) % loop.size()].y - loop[i].y * loop[(i + 1) % loop.size()].x;
  return sum / 2;
}

TEST(GlyphTemplates, LevelKeepsTheInkedArea) {
  struct Case {
    const char* name;
    std::int64_t w;
    std::vector<float> values;
    double level;
  };
  const std::vector<Case> cases{
      {"only zeros", 2, {0, 0, 0, 0}, 0.3},
      {"total rounds to 0: the largest value", 2, {0.4f, 0, 0, 0}, 0.4f},
      {"the value at the rounded total, raised to 0.3", 2, {1, 1, 1, 0}, 0.3},
      {"lowered to 0.6", 3, {0.7f, 0.7f, 0.7f, 0.7f, 0, 0}, 0.6},
      {"in between", 3, {0.9f, 0.5f, 0.5f, 0.1f, 0, 0}, 0.5f},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(template_level(canvas_of(c.w, static_cast<std::int64_t>(c.values.size()) / c.w, c.values)), c.level)
        << c.name;
  EXPECT_TRUE(template_loops(canvas_of(2, 2, {0, 0, 0, 0}), 0.3).empty());
}

TEST(GlyphTemplates, SaddlesAndOrientation) {
  // TR and BL inside: joined through the centre when the mean reaches the
  // level (one loop round both), apart when it does not (two loops).
  EXPECT_EQ(template_loops(canvas_of(2, 2, {0, 1, 1, 0}), 0.3).size(), 1u);
  EXPECT_EQ(template_loops(canvas_of(2, 2, {0, 0.35f, 0.35f, 0}), double{0.35f}).size(), 2u);
  // TL and BR likewise.
  EXPECT_EQ(template_loops(canvas_of(2, 2, {1, 0, 0, 1}), 0.3).size(), 1u);
  EXPECT_EQ(template_loops(canvas_of(2, 2, {0.35f, 0, 0, 0.35f}), double{0.35f}).size(), 2u);

  // A 3 × 3 block with a hole: the outer loop runs with the ink on its right
  // (positive area with y down), the hole the other way.
  std::vector<float> ring(25, 0);
  for (int y = 1; y <= 3; ++y)
    for (int x = 1; x <= 3; ++x) ring[static_cast<std::size_t>(y * 5 + x)] = 1;
  ring[12] = 0;
  const auto loops = template_loops(canvas_of(5, 5, ring), 0.5);
  ASSERT_EQ(loops.size(), 2u);
  EXPECT_GT(shoelace(loops[0]), 0);
  EXPECT_LT(shoelace(loops[1]), 0);
  // The crossings lie half way between the samples' centres.
  for (const CanvasPoint& p : loops[0]) {
    EXPECT_GE(p.x, 1.0);
    EXPECT_LE(p.x, 4.0);
  }
}

TEST(SideBearings, WordSpacesAndWiderLines) {
  // Without a reference every bearing is 50, so a space sample is gap − 100.
  const SideBearings none;
  auto across = [](std::uint64_t line, double space) { return GlyphPair{space + 100, line, U'a', U'b', true}; };
  struct Case {
    const char* name;
    std::vector<GlyphPair> pairs;
    double space;
    std::vector<std::pair<std::uint64_t, double>> widths;
  };
  const std::vector<Case> cases{
      {"no gap across words", {}, 250, {}},
      {"one sample of 180", {across(0, 180)}, 180, {}},
      {"a justified line at 423", {across(0, 250), across(0, 250), across(0, 250), across(1, 420), across(1, 426)},
       250, {{1, 420}}},
      {"270 is too near", {across(0, 250), across(0, 250), across(0, 250), across(1, 270), across(1, 270)}, 250, {}},
      {"a single wide space", {across(0, 250), across(0, 250), across(1, 423)}, 250, {}},
      {"samples of nothing", {across(0, -40)}, 250, {}},
  };
  for (const Case& c : cases) {
    const WordSpaces w = word_spaces(c.pairs, none, nullptr, StyleScales{});
    EXPECT_DOUBLE_EQ(w.space, c.space) << c.name;
    EXPECT_EQ(w.line_widths, c.widths) << c.name;
  }
  // A pair seen once moves the bearings nearly all the way to its gap.
  const std::vector<GlyphPair> pairs{{300, 0, U'a', U'b', false}};
  const SideBearings fit = fit_side_bearings(pairs, nullptr, StyleScales{});
  EXPECT_NEAR(fit.right.at(U'a') + fit.left.at(U'b'), 300, 25);
  EXPECT_DOUBLE_EQ(fit.left.at(U'a'), 50);   // never seen as a right member
  EXPECT_DOUBLE_EQ(fit.right.at(U'b'), 50);  // never seen as a left member
}

TEST(DigitAdvances, TabularDigitsShareOne) {
  struct Case {
    std::vector<double> advances;
    std::vector<double> expected;
  };
  for (const Case& c : std::vector<Case>{{{540, 550, 560}, {550, 550, 550}}, {{500, 560}, {500, 560}}}) {
    TracedTable table;
    std::vector<BuiltGlyph> ordem;
    for (std::size_t i = 0; i < c.advances.size(); ++i) {
      const auto code = static_cast<std::uint32_t>(U'1' + i);
      table.glyphs.push_back({code, {}, 400, 700, 0});
      ordem.push_back({code, {}, c.advances[i]});
    }
    ordem.push_back({U'9', {{{0, 0, true}, {100, 0, true}, {100, 700, true}}}, 600});  // not from the page
    equal_digit_advances(ordem, table);
    for (std::size_t i = 0; i < c.advances.size(); ++i) EXPECT_EQ(ordem[i].advance, c.expected[i]);
    if (c.expected[0] == 550) {
      EXPECT_EQ(ordem.back().advance, 550);
      EXPECT_EQ(ordem.back().contours[0][0].x, 225);  // centred: (550 − 100) / 2
    } else {
      EXPECT_EQ(ordem.back().advance, 600);
    }
  }
}

// The glyphs and pairs of lines drawn with boxes, one face.
struct Drawn {
  std::vector<GlyphRaster> rasters;
  std::vector<GlyphPair> pairs;
};

Drawn draw_lines(const std::vector<std::pair<std::u32string, std::int64_t>>& lines) {
  Canvas canvas(400, 40 * (lines.size() + 1));
  Drawn out;
  for (std::size_t j = 0; j < lines.size(); ++j) {
    const SampleLine line = draw_line(canvas, lines[j].first, SIZE_MAX, 0, 10, static_cast<std::int64_t>(30 + 40 * j),
                                      lines[j].second, true);
    const auto r = glyph_rasters(canvas.image(), line, j, nullptr, false);
    EXPECT_TRUE(r) << j;
    if (!r) continue;
    out.rasters.insert(out.rasters.end(), r->glyphs.begin(), r->glyphs.end());
    out.pairs.insert(out.pairs.end(), r->pairs.begin(), r->pairs.end());
  }
  return out;
}

TEST(GlyphStyle, FacesFromDrawnLines) {
  EXPECT_FALSE(analyse_glyph_style({}, {}, false, nullptr));
  // Two usable characters give nothing.
  const Drawn two = draw_lines({{U"BD BD BD", 5}});
  EXPECT_FALSE(analyse_glyph_style(two.rasters, two.pairs, false, nullptr));

  // B, D and H (a box, a ring, an arch), 14 px high: capitals without any
  // lower-case letter. Two lines with the same wide spaces share one variant.
  const Drawn face = draw_lines({{U"BDH BDH BDH BDH BDH", 5}, {U"BDH BDH BDH", 17}, {U"HDB HDB HDB", 17}});
  const auto a = analyse_glyph_style(face.rasters, face.pairs, true, nullptr);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->base.doDocumento, 3u);
  EXPECT_TRUE(a->base.negrito);
  EXPECT_FALSE(a->base.apoio);
  EXPECT_EQ(a->base.metricas[2], 500);
  EXPECT_NEAR(a->base.metricas[3], 700, 40);  // the capitals' height
  // Nothing reaches below the baseline but the half pixel of the traced edge.
  EXPECT_LE(a->base.metricas[1], 0);
  EXPECT_GE(a->base.metricas[1], -30);
  EXPECT_NEAR(a->base.metricas[0], 700, 40);  // 14 px of 20 per em
  ASSERT_EQ(a->variants.size(), 1u);
  EXPECT_EQ(a->line_variants, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {2, 0}}));
  EXPECT_GT(a->variants[0].espaco, a->font.espaco);
  // The ring keeps its counter, the arch is one contour.
  for (const BuiltGlyph& g : a->base.ordem) {
    if (g.code == U'D') {
      EXPECT_EQ(g.contours.size(), 2u);
    }
    if (g.code == U'H') {
      EXPECT_EQ(g.contours.size(), 1u);
    }
    if (g.code == U'B') {
      const GlyphBounds b = glyph_bounds(g.contours);
      EXPECT_NEAR(b.x_max - b.x_min, 400, 30);  // 8 px of 20 per em
      EXPECT_NEAR(b.y_max, 700, 30);
    }
  }
  // One page gives one name.
  const auto again = analyse_glyph_style(face.rasters, face.pairs, true, nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->base.resumo, a->base.resumo);
  EXPECT_EQ(again->font.familia, a->font.familia);
}

}  // namespace
