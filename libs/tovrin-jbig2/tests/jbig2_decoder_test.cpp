/*
 * Tests the decoder interface apart from the coding itself: its error texts, a substitute
 * Jbig2Decoder and the built-in one behind the same caller. black_pixels parses the data, decodes
 * the parsed page into a state and reads the pixels from that state. The allowance goes through by
 * reference, so a test can see what a run used up.
 */
#include "tovrin-jbig2/jbig2_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tovrin::jbig2 {
namespace {

TEST(Jbig2Decoder, ErrorTexts) {
  EXPECT_EQ(jbig2_error_display(jbig2_work_limit_error), "a stream asks for too much decoding work");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Unsupported, 7), "unsupported feature");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Symbol, 3), "unexpected out-of-band value");
  EXPECT_EQ(jbig2_error_display(Jbig2ErrorKind::Region, 1), "invalid dimension value");
}

// A decoder of a test's own behind the seam: a caller written against
// Jbig2Decoder gets its page and bitmap.
class FakeDecoder final : public Jbig2Decoder {
 public:
  std::expected<Jbig2ParsedPage, Jbig2Error> parse(
      std::span<const std::uint8_t> page_data,
      std::optional<std::span<const std::uint8_t>> globals) const override {
    Jbig2ParsedPage page;
    // The page shares ownership of a copy, so it stays valid after the caller's span is gone.
    page.bytes = std::make_shared<const std::vector<std::uint8_t>>(page_data.begin(), page_data.end());
    page.width = 40;
    page.height = 2;
    page.segments.resize(globals ? 3 : 2);
    return page;
  }
  std::expected<void, Jbig2Error> decode_segments(const Jbig2ParsedPage& page,
                                                  Jbig2DecoderState& state,
                                                  std::uint64_t& allowance) const override {
    // One unit per pixel, 40 × 2 = 80, multiplied in 64 bits.
    const std::uint64_t work = std::uint64_t{page.width} * page.height;
    if (allowance < work) {
      // A refusal uses up the whole allowance, and the state is left untouched.
      allowance = 0;
      return std::unexpected(jbig2_work_limit_error);
    }
    allowance -= work;
    state.width = page.width;
    state.height = page.height;
    // Rows are padded to whole 32-bit words: 40 pixels take (40 + 31) / 32 = 2 words, so the page
    // has 4.
    state.words_per_row = (page.width + 31) / 32;
    state.word_count = state.words_per_row * page.height;
    state.bitmap.assign(static_cast<std::size_t>(state.word_count), 0);
    state.bitmap[0] = 0x80000000u;  // pixel (0, 0) black
    // Row 1 starts at word 2 and pixel 34 is in the row's second word, hence word 3; 34 - 32 = 2
    // places below the top bit.
    state.bitmap[3] = 0x20000000u;  // pixel (34, 1) black
    return {};
  }
};

// What a caller of the seam does: parse, decode under an allowance, read
// the rows.
std::expected<std::vector<bool>, Jbig2Error> black_pixels(const Jbig2Decoder& d,
                                                          std::uint64_t& allowance) {
  const std::vector<std::uint8_t> data{1, 2, 3};
  auto page = d.parse(data, std::nullopt);
  if (!page) return std::unexpected(page.error());
  Jbig2DecoderState state;
  if (auto r = d.decode_segments(*page, state, allowance); !r) return std::unexpected(r.error());
  std::vector<bool> out;
  for (std::uint32_t y = 0; y < state.height; ++y) {
    for (std::uint32_t x = 0; x < state.width; ++x) out.push_back(state.black(x, y));
  }
  return out;
}

TEST(Jbig2Decoder, AFakeDecoderStandsBehindTheSeam) {
  const FakeDecoder fake;
  std::uint64_t allowance = 100;
  const auto pixels = black_pixels(fake, allowance);
  ASSERT_TRUE(pixels.has_value());
  // 100 - 80 units remain.
  EXPECT_EQ(allowance, 20u);
  ASSERT_EQ(pixels->size(), 80u);
  EXPECT_TRUE((*pixels)[0]);
  // Pixels were appended row by row, so (34, 1) is at 1 × 40 + 34.
  EXPECT_TRUE((*pixels)[40 + 34]);
  EXPECT_EQ(std::count(pixels->begin(), pixels->end(), true), 2);

  std::uint64_t small = 10;
  const auto refused = black_pixels(fake, small);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), jbig2_work_limit_error);
  EXPECT_EQ(small, 0u);

  // The built-in decoder behind the same seam refuses these bytes as data.
  std::uint64_t any = 100;
  EXPECT_EQ(black_pixels(default_jbig2_decoder(), any).error(),
            (Jbig2Error{Jbig2ErrorKind::UnexpectedEnd, 0}));
}

}  // namespace
}  // namespace tovrin::jbig2
