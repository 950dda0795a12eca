/*
 * Tests the region decoders and the assembly of pages against results obtained in another way.
 * Sample images go through the encoders and back. reference_generic and reference_refinement build
 * each context one neighbour at a time and must agree with the decoders under test even on random
 * bytes, since arithmetic decoding makes some bitmap of whatever it is given. The remaining tests
 * compare two halftone paths or build segments by hand and work out the expected pixels. Polarity
 * changes on the way: encoder input has 0 for black, decoded pages have 1.
 */
#include "decode/generic.hpp"
#include "decode/generic_refinement.hpp"
#include "decode/halftone.hpp"
#include "decode/pattern.hpp"
#include "decode/text_region.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "stream-codecs/jbig2_encoder.hpp"
#include "tovrin_jbig2_testing/streams.hpp"

namespace tovrin::jbig2 {
namespace {

using testing::Bytes;
using testing::cat;
using testing::IntegerEncoder;
using testing::MqEncoder;
using testing::page_information;
using testing::region_info;
using testing::segment;

// The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same bytes on each
// platform and a failure can be repeated.
Bytes random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// A 1-bit image in the sample convention (0 black), scattered rectangles
// and repeated small shapes.
Bytes sample_image(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const std::size_t row = (std::size_t{w} + 7) / 8;
  // Starts all white. The padding bits at the end of a row are 1 too and stay so.
  Bytes im(row * h, 0xFF);
  auto black = [&](std::uint32_t x, std::uint32_t y) {
    // Shapes may run over the right and bottom edges, so points outside are dropped here. Black
    // clears a bit: x = 10 clears 0x20 in the second byte of the row.
    if (x < w && y < h) im[y * row + x / 8] = static_cast<std::uint8_t>(im[y * row + x / 8] & ~(0x80 >> (x % 8)));
  };
  // The number of rectangles grows with the area: 3 for a single pixel, 3 + 36000 / 500 = 75 for
  // 300 × 120.
  for (std::uint32_t i = 0; i < 3 + w * h / 500; ++i) {
    const std::uint32_t x0 = rng() % w, y0 = rng() % h, rw = 1 + rng() % 9, rh = 1 + rng() % 7;
    for (std::uint32_t y = y0; y < y0 + rh; ++y)
      for (std::uint32_t x = x0; x < x0 + rw; ++x) black(x, y);
  }
  // The same glyph many times, for the symbol coding.
  for (std::uint32_t gy = 2; gy + 8 < h; gy += 12) {
    for (std::uint32_t gx = 2; gx + 6 < w; gx += 9) {
      // A bracket open to the right, 6 wide and 7 high: top edge, left edge, bottom edge. The loop
      // bounds leave it out of images narrower than 9 or lower than 11.
      for (std::uint32_t k = 0; k < 6; ++k) black(gx + k, gy), black(gx, gy + k), black(gx + k, gy + 6);
    }
  }
  return im;
}

// Whether a decoded page (1 black) holds the sample image (0 black).
::testing::AssertionResult same_image(const testing::Decoded& d, const Bytes& image,
                                      std::uint32_t w, std::uint32_t h) {
  if (!d.pbm) return ::testing::AssertionFailure() << "error " << jbig2_error_display(*d.error);
  // The length of the header depends on the digits of the size, so the pixel data is located
  // through it.
  const std::string header = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
  const std::size_t row = (std::size_t{w} + 7) / 8;
  if (d.pbm->size() != header.size() + row * h) return ::testing::AssertionFailure() << "size";
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // The two sides are read with opposite polarity. Only x < w is compared, because the padding
      // bits of the image are 1 and need not match those of the page.
      const bool ours = (((*d.pbm)[header.size() + y * row + x / 8] >> (7 - x % 8)) & 1) != 0;
      const bool theirs = ((image[y * row + x / 8] >> (7 - x % 8)) & 1) == 0;
      if (ours != theirs) return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Jbig2RoundTrip, PagesOfTheEncoders) {
  // Widths of 31, 32 and 33 lie around the 32-bit words in which bitmaps keep their rows.
  struct Size {
    std::uint32_t w, h;
  } sizes[] = {{1, 1}, {31, 7}, {32, 3}, {33, 40}, {97, 64}, {300, 120}};
  for (const Size& s : sizes) {
    const Bytes image = sample_image(s.w, s.h, s.w * 7 + s.h);
    const Bytes generic = varnosta::codecs::encode_jbig2_generic_region(image, s.w, s.h);
    EXPECT_TRUE(same_image(testing::decode_to_pbm(generic, std::nullopt), image, s.w, s.h)) << s.w;
    auto best = varnosta::codecs::encode_jbig2(image, s.w, s.h);
    ASSERT_TRUE(best);
    EXPECT_TRUE(same_image(testing::decode_to_pbm(*best, std::nullopt), image, s.w, s.h)) << s.w;
    // MMR: the same page as a T.6 generic region.
    const Bytes mmr = *varnosta::codecs::encode_ccitt_g4(image, s.w, s.h);
    // The flag byte 0x01 after the region information selects MMR, so the encoder's output can
    // follow as it is.
    const Bytes stream = cat({segment(0, 48, page_information(s.w, s.h)),
                              segment(1, 38, cat({region_info(s.w, s.h), {0x01}, mmr}))});
    EXPECT_TRUE(same_image(testing::decode_to_pbm(stream, std::nullopt), image, s.w, s.h)) << s.w;
  }
}

// The template of T.88 6.2.5.3, pixel by pixel: the neighbours of each
// template from the most significant context bit, adaptive pixels marked.
struct Neighbour {
  // Offsets from the current pixel, with negative y above it. For an adaptive pixel x and y are
  // ignored and the offset comes from the region's own list.
  int x, y, at;  // at: the adaptive pixel's index, or -1
};
const std::vector<std::vector<Neighbour>> reference_templates = {
    {{0, 0, 3}, {-1, -2, -1}, {0, -2, -1}, {1, -2, -1}, {0, 0, 2}, {0, 0, 1}, {-2, -1, -1},
     {-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {0, 0, 0}, {-4, 0, -1}, {-3, 0, -1},
     {-2, 0, -1}, {-1, 0, -1}},
    {{-1, -2, -1}, {0, -2, -1}, {1, -2, -1}, {2, -2, -1}, {-2, -1, -1}, {-1, -1, -1}, {0, -1, -1},
     {1, -1, -1}, {2, -1, -1}, {0, 0, 0}, {-3, 0, -1}, {-2, 0, -1}, {-1, 0, -1}},
    {{-1, -2, -1}, {0, -2, -1}, {1, -2, -1}, {-2, -1, -1}, {-1, -1, -1}, {0, -1, -1}, {1, -1, -1},
     {0, 0, 0}, {-2, 0, -1}, {-1, 0, -1}},
    {{-3, -1, -1}, {-2, -1, -1}, {-1, -1, -1}, {0, -1, -1}, {1, -1, -1}, {0, 0, 0}, {-4, 0, -1},
     {-3, 0, -1}, {-2, 0, -1}, {-1, 0, -1}},
};
// For each template, the context that decodes the row-repeat bit of typical prediction. It indexes
// the same array as the pixel contexts, so the bit shares its statistics with pixels that have
// this context.
const std::uint32_t sltp_contexts[] = {0x9B25, 0x0795, 0x00E5, 0x0195};

Jbig2Bitmap reference_generic(std::uint32_t w, std::uint32_t h, const Bytes& data, unsigned t,
                              bool tpgdon, const std::array<AdaptivePixel, 4>& at) {
  Jbig2Bitmap b = *new_bitmap(w, h, 0, 0, false);
  ArithmeticDecoder d(data);
  std::vector<std::uint8_t> cx(generic_context_count(t), 0);
  bool ltp = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    // The decoded bit toggles the state and does not set it: bits 1, 0, 1 over three rows give
    // repeat, repeat, decode.
    if (tpgdon) ltp = ltp != (d.decode(cx[sltp_contexts[t]]) != 0);
    if (ltp) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // A repeated row copies the one above without decoding a pixel. Pixels outside the bitmap
        // count as 0, so a repeated row 0 is white.
        if (b.pixel(x, std::int64_t{y} - 1) != 0) b.set_pixel(x, y);
      }
      continue;
    }
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t ctx = 0;
      for (const Neighbour& n : reference_templates[t]) {
        const int dx = n.at < 0 ? n.x : at[n.at].x;
        const int dy = n.at < 0 ? n.y : at[n.at].y;
        // Signed 64-bit coordinates let x - 128 go below zero, not wrap to a large column.
        ctx = (ctx << 1) | b.pixel(std::int64_t{x} + dx, std::int64_t{y} + dy);
      }
      if (d.decode(cx[ctx]) != 0) b.set_pixel(x, y);
    }
  }
  return b;
}

TEST(Jbig2GenericRegion, EveryTemplateAndAdaptivePixelAsTheStandardDefines) {
  // Template 0 has four adaptive pixels, the others just the first, so their remaining entries are
  // unused.
  const std::array<AdaptivePixel, 4> nominal[] = {{{{3, -1}, {-3, -1}, {2, -2}, {-2, -2}}},
                                                  {{{3, -1}}}, {{{2, -1}}}, {{{2, -1}}}};
  // (-1, 0) and (0, -1) are already fixed neighbours of the templates, so one pixel feeds two bits
  // of a context.
  const std::array<AdaptivePixel, 4> moved = {{{-1, 0}, {5, -1}, {-7, -3}, {0, -1}}};
  // Includes both ends of the signed byte range. In bitmaps of at most 70 × 9 the first three
  // offsets always fall outside; only (1, -2) can hit a pixel.
  const std::array<AdaptivePixel, 4> far = {{{-128, -128}, {127, -1}, {-100, 0}, {1, -2}}};
  std::uint32_t seed = 1;
  for (unsigned t = 0; t < 4; ++t) {
    for (const auto& at : {nominal[t], moved, far}) {
      for (bool tpgdon : {false, true}) {
        for (std::uint32_t w : {1u, 5u, 32u, 70u}) {
          const std::uint32_t h = 9;
          // A new seed for each of the 4 × 3 × 2 × 4 = 96 combinations.
          const Bytes data = random_bytes(64, seed++);
          Jbig2Bitmap ours = *new_bitmap(w, h, 0, 0, false);
          ArithmeticDecoder d(data);
          std::vector<std::uint8_t> cx(generic_context_count(t), 0);
          decode_generic_template(ours, d, cx, t, tpgdon, at);
          // Whole words are compared, so a stray bit in the padding to the right of the region
          // fails as well.
          EXPECT_EQ(ours.words, reference_generic(w, h, data, t, tpgdon, at).words)
              << "template " << t << " at " << at[0].x << " tpgdon " << tpgdon << " width " << w;
        }
      }
    }
  }
}

// T.88 6.3.5.3, pixel by pixel.
Jbig2Bitmap reference_refinement(std::uint32_t w, std::uint32_t h, const Jbig2Bitmap& ref, int dx,
                                 int dy, unsigned t, const std::array<AdaptivePixel, 2>& at,
                                 bool tpgron, const Bytes& data) {
  Jbig2Bitmap b = *new_bitmap(w, h, 0, 0, false);
  ArithmeticDecoder d(data);
  std::vector<std::uint8_t> cx(refinement_context_count(t), 0);
  bool ltp = false;
  for (std::int64_t y = 0; y < h; ++y) {
    // As with generic regions the bit toggles the state. Both contexts are the one where only the
    // central reference pixel is set: bit 4 in template 0, bit 3 in template 1.
    if (tpgron) ltp = ltp != (d.decode(cx[t == 0 ? 0x10 : 0x08]) != 0);
    for (std::int64_t x = 0; x < w; ++x) {
      // The reference is shifted by (dx, dy) against the region: with dx = 3, column 10 looks at
      // reference column 7.
      const std::int64_t rx = x - dx, ry = y - dy;
      // R reads the region decoded so far, F the reference around the matching pixel.
      auto R = [&](int i, int j) { return b.pixel(x + i, y + j); };
      auto F = [&](int i, int j) { return ref.pixel(rx + i, ry + j); };
      if (ltp) {
        unsigned ones = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) ones += F(i, j);
        // When the nine reference pixels agree, the pixel takes their value and no bit is decoded.
        // Decoding one anyway would put the arithmetic decoder out of step for the pixels that
        // follow. A mixed neighbourhood falls through to normal decoding.
        if (ones == 0 || ones == 9) {
          if (ones == 9) b.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
          continue;
        }
      }
      std::uint32_t ctx;
      if (t == 0) {
        // 13 context bits: four from the region, nine from the reference. The first adaptive pixel
        // looks into the region, the second into the reference.
        ctx = R(at[0].x, at[0].y) << 12 | R(0, -1) << 11 | R(1, -1) << 10 | R(-1, 0) << 9 |
              F(at[1].x, at[1].y) << 8 | F(0, -1) << 7 | F(1, -1) << 6 | F(-1, 0) << 5 |
              F(0, 0) << 4 | F(1, 0) << 3 | F(-1, 1) << 2 | F(0, 1) << 1 | F(1, 1);
      } else {
        // 10 context bits and no adaptive pixels, so at is ignored for this template.
        ctx = R(-1, -1) << 9 | R(0, -1) << 8 | R(1, -1) << 7 | R(-1, 0) << 6 | F(0, -1) << 5 |
              F(-1, 0) << 4 | F(0, 0) << 3 | F(1, 0) << 2 | F(0, 1) << 1 | F(1, 1);
      }
      if (d.decode(cx[ctx]) != 0) b.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    }
  }
  return b;
}

TEST(Jbig2RefinementRegion, TemplatesOffsetsAndPredictionAsTheStandardDefines) {
  std::mt19937 rng(5);
  Jbig2Bitmap ref = *new_bitmap(45, 12, 0, 0, false);
  // A checkerboard of 4 × 3 blocks with extra black pixels. The blocks are large enough to hold
  // uniform 3 × 3 neighbourhoods, which typical prediction needs, while the noise breaks up
  // others.
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 45; ++x)
      if ((x / 4 + y / 3) % 2 == 0 || rng() % 7 == 0) ref.set_pixel(x, y);
  // The region offsets (2, 0) and (0, 0) name pixels that are not decoded yet. They read as 0
  // because the bitmap starts white.
  const std::array<AdaptivePixel, 2> grats[] = {{{{-1, -1}, {-1, -1}}}, {{{2, 0}, {-3, 2}}}, {{{0, 0}, {1, 1}}}};
  // An offset of 100 moves the reference entirely off the region, so the reference pixels read as
  // 0.
  const std::pair<int, int> offsets[] = {{0, 0}, {3, -2}, {-5, 4}, {100, 0}};
  std::uint32_t seed = 100;
  for (unsigned t = 0; t < 2; ++t) {
    for (const auto& grat : grats) {
      for (bool tpgron : {false, true}) {
        for (const auto& [dx, dy] : offsets) {
          // 0 is an empty region, 45 the width of the reference, and 50 reaches past its right
          // edge.
          for (std::uint32_t w : {0u, 9u, 45u, 50u}) {
            const Bytes data = random_bytes(48, seed++);
            Jbig2Bitmap ours = *new_bitmap(w, 12, 0, 0, false);
            ArithmeticDecoder d(data);
            std::vector<std::uint8_t> cx(refinement_context_count(t), 0);
            decode_generic_refinement(d, cx, ours, ref, dx, dy, t, grat, tpgron);
            EXPECT_EQ(ours.words, reference_refinement(w, 12, ref, dx, dy, t, grat, tpgron, data).words)
                << "template " << t << " grat " << grat[0].x << " tpgron " << tpgron << " dx " << dx
                << " width " << w;
          }
        }
      }
    }
  }
}

TEST(Jbig2HalftoneRegion, TheShiftedCacheAndTheGeneralPlacementAgree) {
  for (std::uint8_t hdpw : {std::uint8_t{3}, std::uint8_t{8}, std::uint8_t{32}, std::uint8_t{33}}) {
    PatternDictionaryHeader ph;
    ph.hdpw = hdpw;
    ph.hdph = 5;
    ph.graymax = 7;
    const Bytes coded = random_bytes(200, hdpw);
    ph.data = coded;
    std::vector<std::uint8_t> contexts;
    const PatternDictionary cached = *decode_pattern_dictionary(ph, 1 << 24, contexts);
    // Room for the patterns but not the cache.
    const PatternDictionary plain = *decode_pattern_dictionary(ph, 8 * (5 * 2 + 12), contexts);
    // The cache exists for patterns up to 32 pixels wide. At 33 neither dictionary has one.
    EXPECT_EQ(cached.has_cache(), hdpw <= 32);
    EXPECT_FALSE(plain.has_cache());
    for (std::uint8_t combop = 0; combop <= 4; ++combop) {
      for (bool skip : {false, true}) {
        HalftoneRegionHeader h;
        h.info = RegionSegmentInfo{150, 40, 0, 0, CombinationOperator::Or, false};
        h.hcombop = static_cast<CombinationOperator>(combop);
        h.henableskip = skip;
        // On a white region AND would erase the patterns and make the comparison empty, so for
        // operator 1 the region starts black.
        h.hdefpixel = combop == 1;
        h.hgw = 20;
        h.hgh = 9;
        h.hgx = -700;  // cells off the left and top edges, and past the right one
        h.hgy = -300;
        // Grid positions are in 1/256 of a pixel. A column step of 1900 is about 7.4 pixels, so
        // cells start at varying bit positions within a word.
        h.hrx = 1900;
        h.hry = 130;
        const Bytes gray = random_bytes(300, combop * 2u + skip);
        h.data = gray;
        // Both calls use the same contexts vector. If a decoding kept what the previous one left
        // there, the second would start from other statistics and the bitmaps would differ.
        const Jbig2Bitmap a = *decode_halftone_region(h, cached, contexts);
        const Jbig2Bitmap b = *decode_halftone_region(h, plain, contexts);
        EXPECT_EQ(a.words, b.words) << "width " << int{hdpw} << " op " << int{combop};
      }
    }
  }
  // One pattern: one plane, and a set pixel in it is refused.
  PatternDictionaryHeader one;
  one.hdpw = 2, one.hdph = 2, one.graymax = 0;
  std::vector<std::uint8_t> contexts;
  const PatternDictionary single = *decode_pattern_dictionary(one, 1 << 20, contexts);
  // One pattern would need no bits to select it, yet one plane is still read, so a grey value of 1
  // can occur.
  EXPECT_EQ(halftone_bits_per_pixel(single.patterns.size()), 1u);
  HalftoneRegionHeader h;
  h.info = RegionSegmentInfo{8, 8, 0, 0, CombinationOperator::Or, false};
  h.hgw = 1, h.hgh = 1, h.hmmr = true;
  // A sample byte of 0 is a black pixel, which decodes to the grey value 1. The only pattern has
  // index 0.
  const Bytes black = *varnosta::codecs::encode_ccitt_g4(Bytes{0x00}, 1, 1);
  h.data = black;
  EXPECT_EQ(decode_halftone_region(h, single, contexts).error(), (Jbig2Error{Jbig2ErrorKind::Region, 3}));
}

TEST(Jbig2HalftoneRegion, GridBounds) {
  // Both the area and the sides are bounded: 65535 × 512 = 33,553,920 cells pass, 5793 × 5793 =
  // 33,558,849 do not, and 65536 × 1 is refused for its width alone.
  for (const auto& [w, h, ok] : std::vector<std::tuple<std::uint32_t, std::uint32_t, bool>>{
           {5792, 5792, true}, {5793, 5793, false}, {65536, 1, false}, {65535, 512, true}}) {
    Bytes data = cat({region_info(8, 8), {0x00}});
    testing::put32(data, w);
    testing::put32(data, h);
    // Zeros for the rest of the header: two 4-byte grid offsets and two 2-byte steps.
    data.resize(data.size() + 12, 0);
    auto header = parse_halftone_region_header(data);
    EXPECT_EQ(header.has_value(), ok) << w << "x" << h;
    if (!ok) {
      EXPECT_EQ(header.error(), (Jbig2Error{Jbig2ErrorKind::Limit, 1}));
    }
  }
}

// A page with one immediate generic region (decoded from the encoder's
// page) under each page default and operator: straight into the page or
// combined, the result is the operator's.
TEST(Jbig2PageAssembly, RegionsStraightIntoThePageAndCombined) {
  const std::uint32_t w = 40, h = 6;
  const Bytes image = sample_image(w, h, 9);
  const Bytes encoded = varnosta::codecs::encode_jbig2_generic_region(image, w, h);
  auto parsed = decode_jbig2(encoded, std::nullopt);
  ASSERT_TRUE(parsed);
  // Segment 0 is the page information, so index 1 is the generic region. Its data is copied out
  // because the operator is patched below.
  const Jbig2Segment& region = parsed->segments[1];
  Bytes region_data(parsed->bytes->begin() + static_cast<std::ptrdiff_t>(region.data_offset),
                    parsed->bytes->begin() + static_cast<std::ptrdiff_t>(region.data_offset + region.data_length));
  auto image_black = [&](std::uint32_t x, std::uint32_t y) {
    // 40 pixels make rows of 5 bytes.
    return ((image[y * 5 + x / 8] >> (7 - x % 8)) & 1) == 0;
  };
  for (bool page_black : {false, true}) {
    for (std::uint8_t op = 0; op <= 4; ++op) {
      // The region information holds width, height, x and y in 16 bytes; the operator is in the
      // flag byte after them.
      region_data[16] = op;
      const Bytes stream = cat({segment(0, 48, page_information(w, h, page_black ? 4 : 0)),
                                segment(1, 38, region_data),
                                // A second region that changes one pixel.
                                segment(2, 38, cat({region_info(1, 1, 39, 5, 2), {0x01},
                                                    *varnosta::codecs::encode_ccitt_g4(Bytes{0x00}, 1, 1)}))});
      const testing::Decoded d = testing::decode_to_pbm(stream, std::nullopt);
      ASSERT_TRUE(d.pbm) << int{op};
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const bool s = image_black(x, y), t = page_black;
          bool expected = op == 0 ? (s || t) : op == 1 ? (s && t) : op == 2 ? (s != t) : op == 3 ? (s == t) : s;
          // The second region combines one black pixel by XOR, which inverts the last pixel of the
          // page whatever the first region left there.
          if (x == 39 && y == 5) expected = !expected;
          const bool got = (((*d.pbm)[8 + y * 5 + x / 8] >> (7 - x % 8)) & 1) != 0;  // after "P4\n40 6\n"
          ASSERT_EQ(got, expected) << "page " << page_black << " op " << int{op} << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Jbig2PageAssembly, UnknownLengthRegionsStripesAndTheEnd) {
  // The height is unknown and the page is striped, so the number of rows has to come from the
  // end-of-stripe segment.
  const Bytes page = segment(0, 48, page_information(16, 0xFFFFFFFF, 0, 0x8000 | 4));
  // A row count of 0: a region of height 0 that leaves the page white.
  Bytes empty = cat({region_info(16, 4), {0x01}, {0x00, 0x00}});
  // In a region of unknown length the row count follows the end marker, here the two zero bytes.
  // It replaces the height of 4 given in the region information.
  testing::put32(empty, 0);
  Bytes stripe;
  // An end of stripe names its last row: 3 means 4 rows, which makes 4 × 2 = 8 bytes of white in
  // the result.
  testing::put32(stripe, 3);
  // After the end of page nothing is looked at, even a broken segment.
  const Bytes stream = cat({page, segment(1, 38, empty, {}, 1, true), segment(2, 50, stripe),
                            segment(3, 49, {}), segment(4, 38, Bytes(3, 0))});
  const testing::Decoded d = testing::decode_to_pbm(stream, std::nullopt);
  ASSERT_TRUE(d.pbm);
  EXPECT_EQ(*d.pbm, cat({Bytes{'P', '4', '\n', '1', '6', ' ', '4', '\n'}, Bytes(8, 0)}));
  // A region at x = 0xFFFFFFFF is placed at 0x7FFFFFFF, off the page.
  const Bytes far = cat({segment(0, 48, page_information(8, 1)),
                         segment(1, 38, cat({region_info(1, 1, 0xFFFFFFFF, 0), {0x01},
                                             *varnosta::codecs::encode_ccitt_g4(Bytes{0x00}, 1, 1)}))});
  const testing::Decoded off = testing::decode_to_pbm(far, std::nullopt);
  ASSERT_TRUE(off.pbm);
  // The 8 × 1 page has a single data byte, the last one; it stays white.
  EXPECT_EQ(off.pbm->back(), 0);
}

// One instance of a 3 × 2 symbol at S = 10, T = 5, then one more after an
// S step of 1, for each reference corner with and without transposition.
TEST(Jbig2TextRegion, ReferenceCornersAndTransposition) {
  // After an instance S moves on by the symbol's width less 1, or its height less 1 when
  // transposed, and then by the coded step: 10 + 2 + 1 = 13, or 10 + 1 + 1 = 12. A bottom corner
  // puts the top at 5 - 2 + 1 = 4, and a right corner with transposition puts the left edge at 5 -
  // 3 + 1 = 3.
  struct Case {
    std::uint8_t corner;
    bool transposed;
    std::int32_t x1, y1, x2, y2;  // the top-left corners of the two instances
  } cases[] = {
      {1, false, 10, 5, 13, 5},  {3, false, 10, 5, 13, 5},  {0, false, 10, 4, 13, 4},
      {2, false, 10, 4, 13, 4},  {1, true, 5, 10, 5, 12},   {3, true, 3, 10, 3, 12},
      {0, true, 5, 10, 5, 12},   {2, true, 3, 10, 3, 12},
  };
  Jbig2Bitmap symbol = *new_bitmap(3, 2, 0, 0, false);
  symbol.set_pixel(0, 0), symbol.set_pixel(2, 0), symbol.set_pixel(0, 1), symbol.set_pixel(1, 1),
      symbol.set_pixel(2, 1);
  const Jbig2Bitmap* symbols[] = {&symbol};
  for (const Case& c : cases) {
    MqEncoder e;
    IntegerEncoder iadt(e), iafs(e), iads(e);
    // The integers share one arithmetic coder, so they must be written in the order in which the
    // decoder asks: initial strip, strip, first S, step, end of strip. No symbol number is
    // written, since one symbol needs 0 bits.
    iadt.value(0), iadt.value(5), iafs.value(10), iads.value(1), iads.oob();
    const Bytes coded = e.finish();
    TextRegionHeader h;
    h.info = RegionSegmentInfo{24, 24, 0, 0, CombinationOperator::Or, false};
    h.refcorner = static_cast<RefCorner>(c.corner);
    h.transposed = c.transposed;
    h.sbnuminstances = 2;
    h.data = coded;
    Jbig2StandardTables standard;
    std::vector<std::uint8_t> contexts;
    std::uint64_t allowance = 1 << 20;
    auto region = decode_text_region_segment(h, symbols, {}, standard, contexts, allowance);
    ASSERT_TRUE(region);
    Jbig2Bitmap expected = *new_bitmap(24, 24, 0, 0, false);
    combine_bitmap(expected, symbol, c.x1, c.y1, CombinationOperator::Or);
    combine_bitmap(expected, symbol, c.x2, c.y2, CombinationOperator::Or);
    EXPECT_EQ(region->words, expected.words) << int{c.corner} << " " << c.transposed;
    // Two instances of 152 + 2 × (1 + 1) units each.
    EXPECT_EQ(allowance, (1u << 20) - 2 * 156);
  }
}

TEST(Jbig2TextRegion, HeaderFields) {
  // SBDSOFFSET is a signed 5-bit number; SBDEFPIXEL fills the region with
  // its padding clear; Huffman selections name the tables.
  Bytes data = cat({region_info(33, 2), {0x42, 0x01}, {0x00, 0x28}});
  testing::put32(data, 0);
  // 35 lengths of 4 bits are 140 bits, which fill 18 bytes.
  data.resize(data.size() + 18, 0);  // 35 run code lengths of 0
  data.push_back(0x00);              // the initial strip delta: 1 through B.13
  auto h = parse_text_region_header(data, 0);
  ASSERT_TRUE(h);
  // The flags 0x4201 hold 10000 in bits 10 to 14, which is 16 unsigned and -16 as a signed 5-bit
  // number.
  EXPECT_EQ(h->sbdsoffset, -16);
  EXPECT_TRUE(h->sbdefpixel);
  // The Huffman flags 0x0028 hold 2 in bits 2 and 3 for DS and 2 in bits 4 and 5 for DT; these
  // select B.10 and B.13.
  EXPECT_EQ((*h->selections)[Ds], 2u);
  EXPECT_EQ((*h->selections)[Dt], 2u);
  Jbig2StandardTables standard;
  auto tables = select_text_region_tables(*h, {}, standard);
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->tables[Ds], standard_table(standard, 10));
  EXPECT_EQ(tables->tables[Dt], standard_table(standard, 13));
  std::vector<std::uint8_t> contexts;
  std::uint64_t allowance = 1000;
  auto filled = decode_text_region_segment(*h, {}, {}, standard, contexts, allowance);
  ASSERT_TRUE(filled);  // no instance; the initial strip delta is read through B.13
  // 33 pixels take two words a row, and in the second only the top bit belongs to the region.
  EXPECT_EQ(filled->words, (std::vector<std::uint32_t>{0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000}));
  Bytes offset_15 = data;
  // 0x3C puts 01111 into the offset field, its largest positive value.
  offset_15[17] = 0x3C;
  EXPECT_EQ(parse_text_region_header(offset_15, 0)->sbdsoffset, 15);
  // FS and RDX of 2 name no table; too few user tables for the selections.
  for (std::uint16_t flags : {0x0002, 0x0800}) {
    Bytes bad = data;
    // The Huffman flags follow 17 bytes of region information and 2 bytes of text region flags.
    bad[19] = static_cast<std::uint8_t>(flags >> 8), bad[20] = static_cast<std::uint8_t>(flags);
    EXPECT_EQ(select_text_region_tables(*parse_text_region_header(bad, 0), {}, standard).error(),
              (Jbig2Error{Jbig2ErrorKind::Huffman, 1}))
        << flags;
  }
  Bytes users = data;
  users[19] = 0x00, users[20] = 0x3F;  // FS, DS and DT from user tables
  const auto uh = *parse_text_region_header(users, 0);
  const SharedHuffmanTable two[] = {standard_table(standard, 1), standard_table(standard, 2)};
  // Three selections ask for a user table and two are supplied, so the third finds none. This has
  // its own error code, apart from an invalid selection.
  EXPECT_EQ(select_text_region_tables(uh, two, standard).error(), (Jbig2Error{Jbig2ErrorKind::Huffman, 2}));
  // Run code 34 with extra bits 127 gives 138 lengths of 0: more than 100 symbols.
  testing::BitWriter bw;
  for (int k = 0; k < 34; ++k) bw.bits(0, 4);
  bw.bits(1, 4);  // only run code 34 has a code, "0"
  // Run code 34 stands for 11 zeros plus the 7 extra bits: 11 + 127 = 138.
  bw.bits(0, 1), bw.bits(127, 7);
  Bytes runs = cat({region_info(8, 8), {0x00, 0x01}, {0x00, 0x00}});
  testing::put32(runs, 0);
  const Bytes table = bw.take();
  runs.insert(runs.end(), table.begin(), table.end());
  EXPECT_EQ(parse_text_region_header(runs, 100).error(), (Jbig2Error{Jbig2ErrorKind::Huffman, 0}));
  // With 138 symbols the run ends exactly at the last one. No symbol then has a code, which is
  // accepted while parsing the header.
  EXPECT_TRUE(parse_text_region_header(runs, 138));
}

}  // namespace
}  // namespace tovrin::jbig2
