#include "jbig2_symbols.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include "ccitt_jbig2_test_tools.hpp"
#include "stream-codecs/jbig2_encoder.hpp"

namespace varnosta::codecs::jbig2 {
namespace {

using namespace bilevel_test;

Jbig2Components analyse(const Image& im) {
  auto c = analyse_jbig2_components(im.data, im.width, im.height);
  EXPECT_TRUE(c.has_value());
  return c ? *c : Jbig2Components{};
}

TEST(Jbig2Symbols, RunsAndComponents) {
  Image im = Image::white(20, 6);
  im.set_black(2, 1);
  im.set_black(3, 2);  // touches (2, 1) only at a corner
  im.fill_black(8, 0, 12, 1);  // a run to the end of the row; bytes of 0xFF skipped around it
  im.set_black(10, 2);         // not touching: a row between
  const Jbig2Components c = analyse(im);
  ASSERT_EQ(c.runs.size(), 4u);
  EXPECT_EQ(c.runs[0].row, 0u);
  EXPECT_EQ(c.runs[0].start, 8u);
  EXPECT_EQ(c.runs[0].end, 20u);
  ASSERT_EQ(c.components.size(), 3u);
  // In the order of their first run: the long run, the corner pair, the dot.
  EXPECT_EQ(c.components[0].x_min, 8u);
  EXPECT_EQ(c.components[1].x_min, 2u);
  EXPECT_EQ(c.components[1].x_max, 4u);
  EXPECT_EQ(c.components[1].y_min, 1u);
  EXPECT_EQ(c.components[1].y_max, 3u);
  EXPECT_EQ(c.components[1].end - c.components[1].start, 2u);
  EXPECT_EQ(c.components[2].y_min, 2u);
  ASSERT_EQ(c.symbols.size(), 3u);
  EXPECT_EQ(c.symbols[1].pixels, (std::vector<std::uint8_t>{1, 0, 0, 1}));
  EXPECT_EQ(c.instances.size(), 3u);
  EXPECT_TRUE(c.leftovers.empty());
}

TEST(Jbig2Symbols, EqualShapesShareASymbol) {
  Image im = Image::white(64, 16);
  for (std::uint32_t x = 1; x < 60; x += 8) im.fill_black(x, 2, 3, 4);
  im.fill_black(1, 10, 3, 4);
  im.set_black(2, 12, false);  // same size, other pixels
  const Jbig2Components c = analyse(im);
  ASSERT_EQ(c.symbols.size(), 2u);
  EXPECT_EQ(c.symbols[0].uses, 8u);
  EXPECT_EQ(c.symbols[1].uses, 1u);
  // A shape inside another's box keeps its own pixels: the other's stay white.
  Image ring = Image::white(16, 16);
  ring.fill_black(0, 0, 9, 1);
  ring.fill_black(0, 8, 9, 1);
  ring.fill_black(0, 0, 1, 9);
  ring.fill_black(8, 0, 1, 9);
  ring.set_black(4, 4);
  const Jbig2Components r = analyse(ring);
  ASSERT_EQ(r.symbols.size(), 2u);
  EXPECT_EQ(r.symbols[0].pixels[4 * 9 + 4], 0);
}

TEST(Jbig2Symbols, LargeComponentsAreLeftovers) {
  Image im = Image::white(300, 300);
  im.fill_black(5, 5, 257, 1);   // 257 wide
  im.fill_black(2, 20, 1, 257);  // 257 tall
  im.fill_black(50, 50, 256, 2); // 256 wide: still a shape
  const Jbig2Components c = analyse(im);
  EXPECT_EQ(c.leftovers.size(), 2u);
  EXPECT_EQ(c.symbols.size(), 1u);
}

std::vector<Jbig2SegmentView> segments_of(const std::optional<std::vector<std::uint8_t>>& s) {
  EXPECT_TRUE(s.has_value());
  if (!s) return {};
  auto v = jbig2_segments(*s);
  EXPECT_TRUE(v.has_value());
  return v ? *v : std::vector<Jbig2SegmentView>{};
}

std::uint32_t u32_at(const Bytes& b, std::size_t o) {
  return std::uint32_t{b[o]} << 24 | std::uint32_t{b[o + 1]} << 16 | std::uint32_t{b[o + 2]} << 8 |
         b[o + 3];
}

TEST(Jbig2Symbols, DictionaryChoiceAndLeftoverRegion) {
  Image im = Image::white(400, 100);
  for (std::uint32_t x = 2; x < 200; x += 10) im.fill_black(x, 3, 4, 5);  // 20 uses
  for (std::uint32_t x = 2; x < 100; x += 10) im.fill_black(x, 20, 2, 2);  // 10 uses
  im.fill_black(300, 40, 7, 3);   // used once
  im.fill_black(10, 60, 290, 2);  // too wide: leftover
  const Jbig2Components c = analyse(im);
  ASSERT_EQ(c.symbols.size(), 3u);
  ASSERT_EQ(c.leftovers.size(), 1u);

  // min_uses 1: three symbols; the leftover region is just the wide bar.
  auto all = segments_of(encode_jbig2_symbols(c, 400, 100, 1));
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(u32_at(all[1].data, 10), 3u);  // SDNUMEXSYMS
  EXPECT_EQ(all[3].type, 39);
  EXPECT_EQ(u32_at(all[3].data, 0), 290u);
  EXPECT_EQ(u32_at(all[3].data, 4), 2u);
  EXPECT_EQ(u32_at(all[3].data, 8), 10u);
  EXPECT_EQ(u32_at(all[3].data, 12), 60u);

  // min_uses 2: the shape used once joins the bar in the leftover region,
  // whose box is the union of both.
  auto repeated = segments_of(encode_jbig2_symbols(c, 400, 100, 2));
  ASSERT_EQ(repeated.size(), 4u);
  EXPECT_EQ(u32_at(repeated[1].data, 10), 2u);
  EXPECT_EQ(u32_at(repeated[3].data, 0), 297u);  // x 10 to 307
  EXPECT_EQ(u32_at(repeated[3].data, 4), 22u);   // y 40 to 62
  EXPECT_EQ(u32_at(repeated[3].data, 8), 10u);
  EXPECT_EQ(u32_at(repeated[3].data, 12), 40u);

  // Fewer than two dictionary symbols: no symbol encoding.
  EXPECT_FALSE(encode_jbig2_symbols(c, 400, 100, 15).has_value());
}

TEST(Jbig2Symbols, OneRepeatedShapeGivesTheGenericEncoding) {
  Image im = Image::white(200, 40);
  for (std::uint32_t x = 0; x + 5 < 200; x += 7) im.fill_black(x, 10, 5, 9);
  const Jbig2Components c = analyse(im);
  EXPECT_EQ(c.symbols.size(), 1u);
  EXPECT_FALSE(encode_jbig2_symbols(c, 200, 40, 1).has_value());
  const auto best = encode_jbig2(im.data, 200, 40);
  ASSERT_TRUE(best.has_value());
  EXPECT_EQ(*best, encode_jbig2_generic_region(im.data, 200, 40));
}

// 10,001 instances make two text regions; the second holds the one with the
// largest (T, S). Retain flags: the dictionary keeps itself, every text
// region but the last keeps the dictionary.
TEST(Jbig2Symbols, TextRegionBatchesAndRetainFlags) {
  Image im = Image::white(1000, 304);
  std::uint32_t count = 0;
  for (std::uint32_t y = 1; y < 304 && count < 10001; y += 3) {
    for (std::uint32_t x = 1; x < 1000 && count < 10001; x += 3, ++count) {
      if (count % 2 == 0) {
        im.set_black(x, y);
      } else {
        im.fill_black(x, y, 2, 1);
      }
    }
  }
  ASSERT_EQ(count, 10001u);
  const Jbig2Components c = analyse(im);
  ASSERT_EQ(c.instances.size(), 10001u);
  const auto segments = segments_of(encode_jbig2_symbols(c, 1000, 304, 1));
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0].referred_flags, 0x00);
  EXPECT_EQ(segments[1].referred_flags, 0x01);
  EXPECT_EQ(segments[2].referred_flags, 0x22);
  EXPECT_EQ(segments[3].referred_flags, 0x20);
  EXPECT_EQ(segments[2].referred, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(segments[2].number, 2u);
  EXPECT_EQ(segments[3].number, 3u);
  // SBNUMINSTANCES after the region information and the flags.
  EXPECT_EQ(u32_at(segments[2].data, 19), 10000u);
  EXPECT_EQ(u32_at(segments[3].data, 19), 1u);
  // The last instance sits in the last row used: the second region's top.
  const std::uint32_t last_row = 1 + 3 * (10000 / 333);
  EXPECT_EQ(u32_at(segments[3].data, 12), last_row);
  EXPECT_EQ(u32_at(segments[3].data, 4), 1u);

  TOLVANESK_REQUIRE_PROGRAM("jbig2dec");
  {
    TempDir dir;
    const auto stream = encode_jbig2_symbols(c, 1000, 304, 1);
    const auto decoded = jbig2dec_image(dir, *stream);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->same_pixels(im));
  }
}

TEST(Jbig2Symbols, TextRegionArguments) {
  const TextRegionInstance one{0, 5, 9, 3, 4};
  EXPECT_FALSE(encode_jbig2_text_region(std::span(&one, 1), 2, 100, 6, 4, 4).has_value());
  EXPECT_FALSE(encode_jbig2_text_region(std::span(&one, 1), 0, 100, 6, 4, 0).has_value());
  const auto region = encode_jbig2_text_region(std::span(&one, 1), 2, 100, 6, 4, 2);
  ASSERT_TRUE(region.has_value());
  // Region information (100 × 4 at 0, 6), flags 00 08, one instance.
  const Bytes head{0, 0, 0, 100, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0x00, 0x08, 0, 0, 0, 1};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), region->begin()));
}

}  // namespace
}  // namespace varnosta::codecs::jbig2
