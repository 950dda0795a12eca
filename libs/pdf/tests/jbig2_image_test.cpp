/*
 * Decodes three corpus pages first with the plain segment decoder, to measure the work they take,
 * and then through the budgeted path with budgets built from that measurement. The test asks for
 * an exact fit, so a change to either the up-front charge or the decoder's own accounting shows up
 * here.
 */
#include "image/jbig2_image.hpp"

#include <base_testing/require.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tovrin-jbig2/jbig2_decoder.hpp"

namespace varnosta::pdf {
namespace {

namespace jb = tovrin::jbig2;

std::vector<std::uint8_t> corpus_file(const char* name) {
  std::ifstream in(std::filesystem::path(TOLVANESK_SHARED_DIR) / "corpus" / "jbig2" / name,
                   std::ios::binary);
  // A stream that could not be opened yields no characters, so a missing file comes back as an
  // empty vector and the caller has to check for that.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Over the real decoder, the budgeted decode succeeds with its up-front
// charge plus the units the decoding spends, and fails one unit below.
TEST(Jbig2Image, TheBudgetedDecodeNeedsExactlyItsChargeAndTheDecodersWork) {
  int checked = 0;
  for (const char* name : {"042_11.jb2", "042_25.jb2", "amb_1.jb2"}) {
    const std::vector<std::uint8_t> data = corpus_file(name);
    TOLVANESK_REQUIRE(!data.empty(), "the JBIG2 corpus");
    auto page = jb::decode_jbig2(data, std::nullopt);
    ASSERT_TRUE(page) << name;
    jb::Jbig2DecoderState state;
    std::uint64_t allowance = 1ULL << 30;
    ASSERT_TRUE(jb::jbig2_decode_segments(*page, state, allowance)) << name;
    // The decoder counts the allowance down in place, so the drop from its starting value is the
    // work spent.
    const std::uint64_t spent = (1ULL << 30) - allowance;
    // Four extra units per row and one per segment: 64 by 56 pixels with 3 segments charge 68 * 56
    // + 3 = 3811.
    const std::uint64_t up_front = (std::uint64_t{page->width} + 4) * page->height + page->segment_count();

    BilevelRowSink sink = new_bilevel_row_sink(page->width, page->height, false);
    ImageDecodeBudget exact{up_front + spent, 0};
    ASSERT_TRUE(decode_jbig2_with_budget(*page, sink, exact, jb::default_jbig2_decoder())) << name;
    EXPECT_EQ(exact.remaining, 0u) << name;
    // Rows are padded to whole bytes, so a width of 65 takes 9 bytes per row.
    EXPECT_EQ(sink.output.size(), (std::size_t{page->width} + 7) / 8 * page->height);

    BilevelRowSink short_sink = new_bilevel_row_sink(page->width, page->height, false);
    ImageDecodeBudget one_less{up_front + spent - 1, 0};
    auto refused = decode_jbig2_with_budget(*page, short_sink, one_less, jb::default_jbig2_decoder());
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), jb::jbig2_work_limit_error) << name;
    EXPECT_EQ(one_less.remaining, 0u) << name;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace varnosta::pdf
