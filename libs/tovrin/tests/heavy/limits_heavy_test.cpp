/*
 * Drives two costs to extremes and bounds the processor time of each: a gradient whose stitching
 * function has a million bounds, and an outline cache fed ten thousand distinct outlines of about
 * a megabyte. The gradient test also checks that drawing goes on correctly afterwards, and the
 * cache test that the bytes held stay under the cache's bound throughout.
 */
#include "glyph_cache.hpp"
#include "render_support.hpp"

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace tovrin {
namespace {

double cpu_seconds_since(std::clock_t start) { return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

TEST(RasterLimitsHeavy, MillionBoundStitchingGradient) {
  constexpr int bounds = 1000000;
  std::string functions;
  std::string bound_list;
  std::string encode;
  functions.reserve(7 * (bounds + 1));
  // One more function than bounds, as stitching requires: 1000001 references, all to object 6,
  // each with its own Encode pair.
  for (int k = 0; k <= bounds; ++k) {
    functions += "6 0 R ";
    // Every other piece runs backwards, so the grey climbs to 1 and falls back to 0 without a jump
    // between pieces.
    encode += k % 2 == 0 ? "0 1 " : "1 0 ";
    // Six decimals keep the bounds in ascending order but not all distinct: k = 499999 and k =
    // 500000 both give 0.500000, which leaves one piece empty.
    if (k < bounds) bound_list += std::to_string((k + 1.0) / (bounds + 1.0)).substr(0, 8) + " ";
  }
  const std::string stitching = "<< /FunctionType 3 /Domain [0 1] /Functions [" + functions + "] /Bounds [" +
                                bound_list + "] /Encode [" + encode + "] >>";
  auto doc = testing::one_page(
      "/Sh0 sh 1 0 0 rg 40 40 20 20 re f",
      "<< /Shading << /Sh0 << /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 5 0 R >> >> >>",
      {{5, stitching}, {6, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"}});
  const std::clock_t start = std::clock();
  const auto r = testing::render_doc(doc);
  EXPECT_LT(cpu_seconds_since(start), 10.0);
  ASSERT_FALSE(r.error);
  // This pixel lies in the red rectangle filled after the shading, so it shows that the content
  // following the gradient was still drawn.
  EXPECT_EQ(r.at(50, 50), (std::array<int, 4>{255, 0, 0, 255}));
}

// A font side whose every glyph is an outline of about 1 MiB.
class MegabyteOutlines final : public interpret::InterpFontServices {
 public:
  MegabyteOutlines() {
    for (std::size_t k = 0; k * sizeof(interpret::PathElement) < (1 << 20); ++k) outline_.line_to({double(k), 0});
  }
  interpret::FontHandle load_font(const syntax::SyntaxDict&) const override { return nullptr; }
  interpret::FontKind kind(const interpret::InterpFont&) const override { return interpret::FontKind::Type1; }
  interpret::CharacterCode next_character_code(const interpret::InterpFont&, std::span<const std::uint8_t> b) const override {
    return {b[0], 1};
  }
  std::uint32_t code_to_glyph(const interpret::InterpFont&, std::uint32_t code) const override { return code; }
  interpret::GlyphAdvance glyph_advance(const interpret::InterpFont&, interpret::CharacterCode,
                                        const std::shared_ptr<interpret::RunLimits>&) const override {
    return {};
  }
  std::optional<interpret::InterpPath> glyph_outline(const interpret::InterpFont&, std::uint32_t) const override {
    return outline_;
  }

 private:
  interpret::InterpPath outline_;
};

TEST(RasterLimitsHeavy, TenThousandMegabyteOutlines) {
  MegabyteOutlines fonts;
  interpret::InterpFont font;
  // The key lets the cache keep this font's outlines; a font without one is asked again on each
  // lookup.
  font.key = {5, 6};
  GlyphOutlineCache cache;
  // What the stand-in font side costs by itself (it copies a megabyte per
  // outline) is not the cache's.
  std::clock_t start = std::clock();
  for (std::uint32_t g = 0; g < 10000; ++g) (void)fonts.glyph_outline(font, g);
  const double font_side = cpu_seconds_since(start);
  start = std::clock();
  std::uint64_t largest = 0;
  // The same glyph numbers as in the timing loop above, each met once, so every lookup misses and
  // the subtraction below compares equal work.
  for (std::uint32_t g = 0; g < 10000; ++g) {
    cache.lookup(fonts, font, g);
    // Sampled after each lookup, since the final size alone would hide an earlier peak.
    largest = std::max(largest, cache.held_bytes());
  }
  EXPECT_LT(cpu_seconds_since(start) - font_side, 10.0);
  EXPECT_LE(largest, GlyphOutlineCache::max_bytes);
}

}  // namespace
}  // namespace tovrin
