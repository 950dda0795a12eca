#include "glyph_cache.hpp"

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/text.hpp"

#include <gtest/gtest.h>

namespace tovrin {
namespace {

using interpret::InterpPath;

// A font side whose every glyph is an outline of about `bytes` bytes.
class BigOutlines final : public interpret::InterpFontServices {
 public:
  explicit BigOutlines(std::size_t bytes) {
    for (std::size_t k = 0; k * sizeof(interpret::PathElement) < bytes; ++k) outline_.line_to({double(k), 0});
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
  std::optional<InterpPath> glyph_outline(const interpret::InterpFont&, std::uint32_t glyph) const override {
    ++calls;
    if (glyph == 0) return std::nullopt;
    return outline_;
  }
  mutable int calls = 0;

 private:
  InterpPath outline_;
};

TEST(GlyphOutlineCache, HitsMissesAndTheBound) {
  BigOutlines fonts(1 << 20);
  interpret::InterpFont font;
  font.key = {1, 2};
  interpret::InterpFont other;
  other.key = {3, 4};
  GlyphOutlineCache cache;

  // A hit gives the outline computed once; fonts and glyphs key apart.
  auto a = cache.lookup(fonts, font, 7);
  auto b = cache.lookup(fonts, font, 7);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(fonts.calls, 1);
  EXPECT_NE(cache.lookup(fonts, other, 7), a);
  EXPECT_NE(cache.lookup(fonts, font, 8), a);
  EXPECT_NE(GlyphOutlineCache::key_of(font, 7), GlyphOutlineCache::key_of(other, 7));
  // No outline: none, and the font is asked only once (a space glyph is
  // met on every line).
  const int asked = fonts.calls;
  EXPECT_FALSE(cache.lookup(fonts, font, 0));
  EXPECT_FALSE(cache.lookup(fonts, font, 0));
  EXPECT_EQ(fonts.calls, asked + 1);

  // A font without a fingerprint is asked every time.
  interpret::InterpFont unkeyed;
  const int before = fonts.calls;
  cache.lookup(fonts, unkeyed, 7);
  cache.lookup(fonts, unkeyed, 7);
  EXPECT_EQ(fonts.calls, before + 2);

  // A thousand distinct megabyte outlines: the cache never holds more than
  // its bound.
  std::uint64_t largest = 0;
  for (std::uint32_t g = 1; g <= 1000; ++g) {
    cache.lookup(fonts, font, g + 100);
    largest = std::max(largest, cache.held_bytes());
  }
  EXPECT_LE(largest, GlyphOutlineCache::max_bytes);
  EXPECT_GT(largest, GlyphOutlineCache::max_bytes / 2);
  EXPECT_LE(cache.entries(), GlyphOutlineCache::max_bytes / (1 << 20) + 1);
}

// Anti-aliased glyph masks come from FreeType's scan converter: over the
// same box, they match the rasteriser's own non-zero fill to within its
// sampling, holes and overlaps alike, and a segment after a close starts
// where the closed contour did.
TEST(CoverageFiller, FillsAsTheRasteriserDoes) {
  struct Case {
    const char* name;
    InterpPath path;
    std::vector<std::array<int, 3>> probes;  // x, y in the mask, coverage
  };
  auto square = [](InterpPath& p, double x0, double y0, double x1, double y1, bool clockwise) {
    p.move_to({x0, y0});
    if (clockwise) {
      p.line_to({x1, y0});
      p.line_to({x1, y1});
      p.line_to({x0, y1});
    } else {
      p.line_to({x0, y1});
      p.line_to({x1, y1});
      p.line_to({x1, y0});
    }
    p.close();
  };
  std::vector<Case> cases;
  {
    Case c{"a square with a hole wound the other way", {}, {{16, 16, 0}, {5, 5, 255}}};
    square(c.path, 2.3, 1.7, 30.6, 28.2, true);
    square(c.path, 10, 10, 20, 20, false);
    cases.push_back(std::move(c));
  }
  {
    Case c{"two squares wound alike, overlapping", {}, {{14, 14, 255}, {5, 5, 255}, {24, 24, 255}}};
    square(c.path, 1.5, 1.5, 20.5, 20.5, true);
    square(c.path, 10.25, 10.25, 30.75, 30.75, true);
    cases.push_back(std::move(c));
  }
  {
    // A circle of four cubics, radius 12.4, and a quadratic bowl.
    Case c{"curves", {}, {{21, 20, 255}}};
    const double k = 0.5523 * 12.4;
    const double cx = 20.3;
    const double cy = 19.8;
    const double r = 12.4;
    c.path.move_to({cx + r, cy});
    c.path.cubic_to({cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r});
    c.path.cubic_to({cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy});
    c.path.cubic_to({cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r});
    c.path.cubic_to({cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy});
    c.path.close();
    c.path.move_to({40, 5});
    c.path.elements.push_back({interpret::PathVerb::QuadTo, {interpret::Point{50, 40}, interpret::Point{60, 5}, {}}});
    c.path.close();
    cases.push_back(std::move(c));
  }
  {
    // Two triangles wound alike that make a square only when the second
    // starts at the first one's start.
    Case c{"a segment after a close", {}, {{4, 14, 255}, {14, 4, 255}}};
    c.path.move_to({2, 2});
    c.path.line_to({20, 2});
    c.path.line_to({20, 20});
    c.path.close();
    c.path.line_to({20, 20});
    c.path.line_to({2, 20});
    c.path.close();
    cases.push_back(std::move(c));
  }
  raster::Raster surface(64, 64);
  raster::CoverageFiller filler;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto want = surface.coverage_mask(c.path);
    const auto got = filler.fill(c.path);
    ASSERT_TRUE(want && want->coverage);
    ASSERT_TRUE(got && got->coverage);
    ASSERT_EQ(got->x, want->x);
    ASSERT_EQ(got->y, want->y);
    const raster::Pixmap& a = *got->coverage;
    const raster::Pixmap& b = *want->coverage;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const auto level = [](const raster::Pixmap& p, std::uint32_t x, std::uint32_t y) {
      return int(reinterpret_cast<const std::uint8_t*>(p.words.data())[y * raster::alpha_stride(p.width) + x]);
    };
    long sum_a = 0;
    long sum_b = 0;
    int worst = 0;
    for (std::uint32_t y = 0; y < a.height; ++y) {
      for (std::uint32_t x = 0; x < a.width; ++x) {
        sum_a += level(a, x, y);
        sum_b += level(b, x, y);
        worst = std::max(worst, std::abs(level(a, x, y) - level(b, x, y)));
      }
    }
    // The rasteriser samples fifteen rows a pixel: an edge's coverage may
    // differ by a fifteenth, a corner's by two.
    EXPECT_LE(worst, 40);
    EXPECT_NEAR(double(sum_a), double(sum_b), 0.01 * double(sum_b));
    for (const auto& [x, y, v] : c.probes) EXPECT_EQ(level(a, x - got->x, y - got->y), v) << x << " " << y;
  }
  // An empty path covers nothing; a shape past the largest side is refused.
  const auto empty = filler.fill(InterpPath{});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->coverage);
  InterpPath large;
  square(large, 0, 0, 300, 10, true);
  EXPECT_FALSE(filler.fill(large));
}

}  // namespace
}  // namespace tovrin

namespace tovrin {
namespace {

TEST(GlyphMaskCache, PlacesOriginsInQuartersOfAPixel) {
  struct Case {
    double e, f;
    std::int32_t x, y;
    std::uint8_t qx, qy;
  };
  const Case cases[] = {
      {10.0, 20.0, 10, 20, 0, 0},  {10.13, 20.37, 10, 20, 1, 1}, {10.62, 20.74, 10, 20, 2, 3},
      {10.9, 20.99, 11, 21, 0, 0},  // past the last quarter: the next pixel
      {-0.1, -2.3, 0, -3, 0, 3},
  };
  for (const Case& c : cases) {
    const auto at = GlyphMaskCache::place(interpret::Matrix{12, 0, 0, -12, c.e, c.f});
    ASSERT_TRUE(at) << c.e << " " << c.f;
    EXPECT_EQ(at->x, c.x) << c.e;
    EXPECT_EQ(at->y, c.y) << c.f;
    EXPECT_EQ(at->qx, c.qx) << c.e;
    EXPECT_EQ(at->qy, c.qy) << c.f;
  }
  // Origins no surface reaches are left to the outline's fill.
  EXPECT_FALSE(GlyphMaskCache::place(interpret::Matrix{1, 0, 0, 1, 1e300, 0}));
  EXPECT_FALSE(GlyphMaskCache::place(interpret::Matrix{1, 0, 0, 1, 0, NAN}));
}

TEST(GlyphMaskCache, KeysAndTheBound) {
  interpret::InterpFont font;
  font.key = {1, 2};
  interpret::InterpFont other;
  other.key = {3, 4};
  const interpret::Matrix m{12, 0, 0, -12, 0, 0};
  const GlyphMaskCache::Placement at{};
  const auto key = GlyphMaskCache::key_of(font, 7, m, at, true);
  // Each part of what a mask depends on keys apart.
  EXPECT_NE(key, GlyphMaskCache::key_of(other, 7, m, at, true));
  EXPECT_NE(key, GlyphMaskCache::key_of(font, 8, m, at, true));
  EXPECT_NE(key, GlyphMaskCache::key_of(font, 7, interpret::Matrix{12, 0, 1, -12, 0, 0}, at, true));
  EXPECT_NE(key, GlyphMaskCache::key_of(font, 7, m, GlyphMaskCache::Placement{0, 0, 1, 0}, true));
  EXPECT_NE(key, GlyphMaskCache::key_of(font, 7, m, GlyphMaskCache::Placement{0, 0, 0, 1}, true));
  EXPECT_NE(key, GlyphMaskCache::key_of(font, 7, m, at, false));
  // The whole pixel does not: the mask is the same anywhere on the page.
  EXPECT_EQ(key, GlyphMaskCache::key_of(font, 7, interpret::Matrix{12, 0, 0, -12, 300, 40}, at, true));

  GlyphMaskCache cache;
  EXPECT_EQ(cache.find(key), nullptr);
  auto mask = std::make_shared<raster::Pixmap>();
  mask->width = mask->height = 256;
  mask->alpha_only = true;
  mask->words.assign(256 * 256 / 4, 0);
  EXPECT_EQ(cache.insert(key, raster::CoverageMask{mask, -1, -2}).x, -1);
  ASSERT_NE(cache.find(key), nullptr);
  EXPECT_EQ(cache.find(key)->y, -2);
  // Masks of 64 KiB, far more than the bound holds.
  std::uint64_t largest = 0;
  for (std::uint32_t g = 0; g < 1000; ++g) {
    cache.insert(GlyphMaskCache::key_of(font, 100 + g, m, at, true), raster::CoverageMask{mask, 0, 0});
    largest = std::max(largest, cache.held_bytes());
  }
  EXPECT_LE(largest, GlyphMaskCache::max_bytes);
  EXPECT_GT(largest, GlyphMaskCache::max_bytes / 2);
}

// The mask last remembered for a glyph is found again by the same values
// only, and goes when the bound empties the cache.
TEST(GlyphMaskCache, RecentMasksMatchEveryValue) {
  interpret::InterpFont font;
  font.key = {1, 2};
  interpret::InterpFont other;
  other.key = {3, 4};
  const interpret::Matrix m{12, 0, 0, -12, 0, 0};
  const GlyphMaskCache::Placement at{};
  auto pixmap = std::make_shared<raster::Pixmap>();
  pixmap->width = pixmap->height = 256;
  pixmap->alpha_only = true;
  pixmap->words.assign(256 * 256 / 4, 0);
  GlyphMaskCache cache;
  EXPECT_EQ(cache.find_recent(font, 7, m, at, true), nullptr);
  cache.remember(font, 7, m, at, true, raster::CoverageMask{pixmap, -1, -2});
  const raster::CoverageMask* found = cache.find_recent(font, 7, m, at, true);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->coverage, pixmap);
  EXPECT_EQ(found->y, -2);
  // Another whole pixel is the same mask; any other value is not.
  EXPECT_NE(cache.find_recent(font, 7, interpret::Matrix{12, 0, 0, -12, 300, 40}, at, true), nullptr);
  EXPECT_EQ(cache.find_recent(other, 7, m, at, true), nullptr);
  EXPECT_EQ(cache.find_recent(font, 8, m, at, true), nullptr);
  EXPECT_EQ(cache.find_recent(font, 7, interpret::Matrix{12, 0, 1, -12, 0, 0}, at, true), nullptr);
  EXPECT_EQ(cache.find_recent(font, 7, m, GlyphMaskCache::Placement{0, 0, 1, 0}, true), nullptr);
  EXPECT_EQ(cache.find_recent(font, 7, m, GlyphMaskCache::Placement{0, 0, 0, 1}, true), nullptr);
  EXPECT_EQ(cache.find_recent(font, 7, m, at, false), nullptr);
  for (std::uint32_t g = 0; g < 1000; ++g) {
    cache.insert(GlyphMaskCache::key_of(font, 100 + g, m, at, true), raster::CoverageMask{pixmap, 0, 0});
  }
  EXPECT_EQ(cache.find_recent(font, 7, m, at, true), nullptr);
}

}  // namespace
}  // namespace tovrin
