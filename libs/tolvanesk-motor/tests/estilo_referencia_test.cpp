// The stages of the glyph style analysis that lean on a reference font
// (DejaVu Sans): shape checks of traced glyphs, composition and synthesis of
// missing characters, the colon repair, and the look-alike check.
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "glifos_fixture.hpp"

#include <base_testing/require.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace tolvanesk::motor;
using namespace glyph_fixture;

const char* const dejavu_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// DejaVu Sans as a face's reference, with its file kept alive.
struct Reference {
  std::vector<std::uint8_t> bytes;
  std::optional<CheckedFallbackFont> checked;
  std::optional<ReferenceFont> font;
  bool load() {
    std::ifstream in(dejavu_path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    auto c = check_fallback_font(bytes, "dejavu", 0.928, -0.236, 0.547, 0.729);
    if (!c) return false;
    checked.emplace(std::move(*c));
    font.emplace(checked->font, checked->key, checked->ascent, checked->descent, checked->x_height,
                 checked->cap_height);
    return true;
  }
};

std::vector<GlyphRaster> rasters_of(Canvas& canvas, std::u32string_view text, std::int64_t x_height) {
  const SampleLine line = draw_line(canvas, text, SIZE_MAX, 0, x_height, 30, 5, true);
  const auto r = glyph_rasters(canvas.image(), line, 0, nullptr, false);
  return r ? r->glyphs : std::vector<GlyphRaster>{};
}

const GlyphContour& lowest(const std::vector<GlyphContour>& outline) {
  const GlyphContour* best = &outline.front();
  for (const GlyphContour& c : outline)
    if (glyph_bounds(std::span(&c, 1)).y_min < glyph_bounds(std::span(best, 1)).y_min) best = &c;
  return *best;
}

TEST(GlyphShapes, SamplesAndShapeChecks) {
  Reference ref;
  TOLVANESK_REQUIRE(std::filesystem::exists(dejavu_path), dejavu_path);
  ASSERT_TRUE(ref.load());
  // Two rings and, labelled D as well, an arch: the arch is set aside and
  // the ring keeps its counter; the table still counts three samples.
  Canvas canvas(200, 50);
  auto rasters = rasters_of(canvas, U"D D H", 10);
  ASSERT_EQ(rasters.size(), 3u);
  rasters[2].character = U'D';
  const TracedTable odd = averaged_glyph_shapes(rasters, &*ref.font);
  ASSERT_EQ(odd.glyphs.size(), 1u);
  EXPECT_EQ(odd.glyphs[0].outline.size(), 2u);
  EXPECT_EQ(odd.samples.at(U'D'), 3u);

  // An i whose dot ran into its stem, and an o without counter, lose to the
  // reference's two contours and its hole; a solid box labelled x passes.
  Canvas merged(200, 50);
  auto shapes = rasters_of(merged, U"i o x", 13);
  ASSERT_EQ(shapes.size(), 3u);
  const TracedTable checked = averaged_glyph_shapes(shapes, &*ref.font);
  ASSERT_EQ(checked.glyphs.size(), 1u);
  EXPECT_EQ(checked.glyphs[0].code, U'x');
  // Without a reference nothing is checked.
  EXPECT_EQ(averaged_glyph_shapes(shapes, nullptr).glyphs.size(), 3u);

  // 30 samples of one letter: six far too wide ones are not among the 24
  // kept, so the ink width is the narrow ones'.
  std::vector<GlyphRaster> many(24, rasters[0]);
  GlyphRaster wide = rasters[0];
  wide.ink_right += 6;
  many.insert(many.end(), 6, wide);
  const TracedTable kept = averaged_glyph_shapes(many, nullptr);
  ASSERT_EQ(kept.glyphs.size(), 1u);
  EXPECT_EQ(kept.samples.at(U'D'), 30u);
  EXPECT_NEAR(kept.glyphs[0].ink_width, (rasters[0].ink_right - rasters[0].ink_left) * 1000 / ppem, 1e-6);
}

TEST(GlyphSynthesis, AccentsFallbackGlyphsAndColon) {
  Reference ref;
  TOLVANESK_REQUIRE(std::filesystem::exists(dejavu_path), dejavu_path);
  ASSERT_TRUE(ref.load());
  const ReferenceFont& r = *ref.font;
  // The document's e, i and c are the reference's, 20 % wider and placed
  // 30 units right; A is not from the page.
  TracedTable table;
  std::vector<BuiltGlyph> ordem;
  for (const char32_t ch : std::u32string_view(U"eic")) {
    auto outline = shift_outline(scale_outline(*reference_outline(&r, ch), 1.2, 1), 30, 0);
    table.glyphs.push_back({static_cast<std::uint32_t>(ch), outline, 0, 0, 0});
    ordem.push_back({static_cast<std::uint32_t>(ch), outline, 640});
  }
  ordem.push_back({U'A', *reference_outline(&r, U'A'), 684});
  // A colon traced as its lower dot only.
  auto colon = *reference_outline(&r, U':');
  colon.erase(colon.begin() + (glyph_bounds(std::span(&colon[0], 1)).y_min < glyph_bounds(std::span(&colon[1], 1)).y_min ? 1 : 0));
  ordem.push_back({U':', colon, 337});
  const StyleScales scales;  // all 1
  repair_colon(ordem, r, scales);
  synthesise_missing(ordem, table, r, scales, 547, 729);

  auto glyph = [&](char32_t ch) -> const BuiltGlyph* {
    for (const BuiltGlyph& g : ordem)
      if (g.code == static_cast<std::uint32_t>(ch)) return &g;
    return nullptr;
  };
  // é: the document's e with the reference acute over its centre.
  const BuiltGlyph* e_acute = glyph(U'é');
  ASSERT_NE(e_acute, nullptr);
  EXPECT_EQ(e_acute->advance, 640);
  const auto e = *reference_outline(&r, U'e');
  ASSERT_EQ(e_acute->contours.size(), e.size() + 1);
  const GlyphBounds e_box = glyph_bounds(glyph(U'e')->contours);
  const GlyphBounds accent = glyph_bounds(std::span(&e_acute->contours.back(), 1));
  const auto ref_e_acute = *reference_outline(&r, U'é');
  const GlyphBounds ref_accent = glyph_bounds(std::span(&ref_e_acute.back(), 1));
  const GlyphBounds ref_e = glyph_bounds(e);
  EXPECT_NEAR((accent.x_min + accent.x_max) / 2 - (e_box.x_min + e_box.x_max) / 2,
              (ref_accent.x_min + ref_accent.x_max) / 2 - (ref_e.x_min + ref_e.x_max) / 2, 2);
  EXPECT_NEAR(accent.y_min, ref_accent.y_min, 1);
  // í: the dot of i is dropped before the acute goes on.
  const BuiltGlyph* i_acute = glyph(U'í');
  ASSERT_NE(i_acute, nullptr);
  EXPECT_EQ(i_acute->contours.size(), 2u);
  EXPECT_EQ(i_acute->advance, 640);
  // ç: the cedilla is the reference ç's contours whose top is at most 30.
  const BuiltGlyph* c_cedilla = glyph(U'ç');
  ASSERT_NE(c_cedilla, nullptr);
  EXPECT_LT(glyph_bounds(std::span(&lowest(c_cedilla->contours), 1)).y_max, 31);
  EXPECT_EQ(c_cedilla->advance, 640);
  // À: A was not traced, so the whole reference À is taken; ½ and € too.
  for (const char32_t ch : std::u32string_view(U"À½€")) {
    const BuiltGlyph* g = glyph(ch);
    ASSERT_NE(g, nullptr) << static_cast<std::uint32_t>(ch);
    EXPECT_EQ(g->contours, *reference_outline(&r, ch)) << static_cast<std::uint32_t>(ch);
    EXPECT_NEAR(g->advance, r.glyph_metrics(ch)->advance * 1000, 1e-9);
  }
  // The colon has its two dots again, the copy above the traced one.
  const BuiltGlyph* repaired = glyph(U':');
  ASSERT_NE(repaired, nullptr);
  ASSERT_EQ(repaired->contours.size(), 2u);
  const GlyphBounds full = glyph_bounds(*reference_outline(&r, U':'));
  const GlyphBounds mended = glyph_bounds(repaired->contours);
  EXPECT_NEAR(mended.y_max, full.y_max, 1);
  EXPECT_NEAR(mended.y_min, full.y_min, 1);
  EXPECT_EQ(repaired->advance, 337);
}

TEST(GlyphChecks, HeightsAndLookAlikes) {
  auto box = [](double top, double bottom) {
    return std::vector<GlyphContour>{{{0, bottom, true}, {400, bottom, true}, {400, top, true}, {0, top, true}}};
  };
  TracedTable table;
  auto add = [&](char32_t ch, double top, double bottom) {
    table.glyphs.push_back({static_cast<std::uint32_t>(ch), box(top, bottom), 400, top, bottom});
  };
  add(U'A', 700, 0);
  add(U'B', 705, 0);
  add(U'C', 560, 0);   // too short: out
  add(U'Q', 700, -200);  // a tail is allowed
  add(U'P', 700, -200);  // others must stand on the baseline
  add(U'J', 820, -150);  // a tail, but too tall: out
  add(U'7', 690, 0);     // a single digit is held to the capitals
  check_glyph_heights(table);
  std::u32string left;
  for (const TracedGlyph& g : table.glyphs) left.push_back(static_cast<char32_t>(g.code));
  EXPECT_EQ(left, U"ABQ7");

  // Look-alikes of one kind: the one with fewer samples goes; a capital I
  // and a lower-case l are of different kinds and both stay.
  struct Case {
    std::u32string traced;
    std::vector<std::uint64_t> samples;
    std::u32string stays;
  };
  for (const Case& c : std::vector<Case>{{U"oc", {9, 4}, U"o"}, {U"oc", {4, 9}, U"c"}, {U"Il", {1, 2}, U"Il"},
                                         {U"0O", {3, 5}, U"0O"}}) {
    TracedTable alike;
    for (std::size_t i = 0; i < c.traced.size(); ++i) {
      alike.glyphs.push_back({static_cast<std::uint32_t>(c.traced[i]), box(500, 0), 400, 500, 0});
      alike.samples[static_cast<std::uint32_t>(c.traced[i])] = c.samples[i];
    }
    remove_look_alikes(alike, nullptr);
    std::u32string stayed;
    for (const TracedGlyph& g : alike.glyphs) stayed.push_back(static_cast<char32_t>(g.code));
    EXPECT_EQ(stayed, c.stays);
  }
  EXPECT_DOUBLE_EQ(outline_similarity(box(500, 0), {}), 0);
  EXPECT_NEAR(outline_similarity(box(500, 0), box(500, 0)), 1, 1e-12);
}

}  // namespace
