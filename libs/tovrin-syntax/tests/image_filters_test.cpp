/*
 * Runs the CCITT, JBIG2, DCT and JPX image filters on data that is mostly encoded on the spot, and
 * checks samples, reported image info and refusals. Each filter takes the coded bytes and a
 * SyntaxImageHints, which carries the caller's wishes (height, packing, drawn size, colour space,
 * JBIG2 budget); all but JPX also take a parameter dictionary, built here from text by dict_of.
 * JBIG2 is tested first through a fake decoder, so that budget arithmetic and failure reasons can
 * be checked to the unit, and then through the real one. Where an outside program can decode the
 * same file, its output is the reference. The JPX size tests decode in a child process, because
 * peak memory can be measured cleanly only per process.
 */
#include "tovrin-syntax/image_filters.hpp"

#include "filter/jpx_boxes.hpp"
#include "stream-codecs/ccitt_g4_encoder.hpp"
#include "syntax_test_support.hpp"

#include <base_testing/ppm_image.hpp>
#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/sanitized.hpp>
#include <base_testing/temp_dir.hpp>
#include "tovrin-syntax/dict_reader.hpp"

#include <cstdio>
#include <jpeglib.h>
#include <openjpeg.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tovrin::syntax {
namespace {

using Bytes = std::vector<std::uint8_t>;
using jbig2::Jbig2Error;
using jbig2::Jbig2ErrorKind;

// Parses a dictionary literal for use as filter parameters. Text that does not parse gives an
// empty dictionary without any failure, so a slip in a literal shows up as default parameters.
SyntaxDict dict_of(const std::string& text) {
  static std::vector<std::unique_ptr<std::string>> keep;  // the views outlive the test
  // Each text sits behind its own pointer because a short string keeps its characters inside the
  // object: held directly in the vector, it would move when the vector grows, and views into it
  // would dangle.
  keep.push_back(std::make_unique<std::string>(text));
  SyntaxReader r(testing::view(*keep.back()));
  return syntax_read_dict(r, SyntaxContext()).value_or(SyntaxDict());
}

// --- CCITT ------------------------------------------------------------------------------

// A page of 1-bit rows (0 black), a black bar on every tenth row.
Bytes bilevel_page(std::uint32_t width, std::uint32_t height) {
  // Rows are padded to whole bytes: 1728 pixels take 216 bytes.
  const std::size_t row = (width + 7) / 8;
  Bytes page(row * height, 0xFF);
  for (std::uint32_t y = 0; y < height; y += 10) {
    // The bar covers the left half of the row, 108 of 216 bytes at width 1728, so pixels 0 to 863
    // are black and the rest white.
    for (std::size_t x = 0; x < row / 2; ++x) page[y * row + x] = 0x00;
  }
  return page;
}

TEST(SyntaxImageFilters, CcittGroup4) {
  const Bytes page = bilevel_page(1728, 2200);
  auto coded = varnosta::codecs::encode_ccitt_g4(page, 1728, 2200);
  ASSERT_TRUE(coded);
  SyntaxImageHints hints;
  hints.height = 2200;
  // The parameters leave out Columns, whose default in PDF is 1728, the width of this page.
  auto bytes = decode_ccitt_filter(*coded, dict_of("<< /K -1 >>"), hints);
  ASSERT_TRUE(bytes);
  // Without packed_bilevel each pixel becomes one byte, 0 or 255.
  EXPECT_EQ(bytes->samples.size(), 1728u * 2200u);
  EXPECT_EQ(bytes->info.height, 2200u);
  EXPECT_EQ(bytes->info.width, 1728u);
  EXPECT_EQ(bytes->samples[0], 0);       // black, BlackIs1 false
  EXPECT_EQ(bytes->samples[1727], 255);  // white
  hints.packed_bilevel = true;
  auto packed = decode_ccitt_filter(*coded, dict_of("<< /K -1 /BlackIs1 true >>"), hints);
  ASSERT_TRUE(packed);
  // Packed output has the layout of the source page, 216 bytes a row, here with the bits turned
  // over by BlackIs1.
  EXPECT_EQ(packed->samples.size(), page.size());
  EXPECT_EQ(packed->samples[0], 0xFF);  // black is 1 now
  EXPECT_EQ(packed->info.bits_per_component, 1);
  // Without Rows or a hinted height the rows are read up to the end of the
  // data (within the pixel bound), not none.
  auto unsized = decode_ccitt_filter(*coded, dict_of("<< /K -1 >>"), SyntaxImageHints{});
  ASSERT_TRUE(unsized);
  EXPECT_EQ(unsized->samples.size(), 1728u * 2200u);
  // The info reports 0 for a height nobody stated; the row count has to be worked out from the
  // samples, 3801600 / 1728 = 2200.
  EXPECT_EQ(unsized->info.height, 0u);
  // Damaged data: the rows before the damage.
  const Bytes half(coded->begin(), coded->begin() + static_cast<std::ptrdiff_t>(coded->size() / 2));
  auto partial = decode_ccitt_filter(half, dict_of("<< /K -1 >>"), SyntaxImageHints{.height = 2200});
  ASSERT_TRUE(partial);
  EXPECT_GT(partial->samples.size(), 0u);
  EXPECT_LT(partial->samples.size(), 1728u * 2200u);
  // Refusals.
  for (std::string params : {"<< /K -1 /Columns 0 >>", "<< /K -1 /Columns 2000000 >>",
                             "<< /K -1 /Columns 100000 /Rows 100000 >>"}) {
    // No columns at all, too many columns, and a size whose sides are smaller but whose product is
    // ten thousand million pixels.
    EXPECT_FALSE(decode_ccitt_filter(*coded, dict_of(params), SyntaxImageHints{})) << params;
  }
  // Zero bits hold no Group 4 code, so not one row comes out. That is a refusal even though the
  // hint gives a height, not a blank image.
  EXPECT_FALSE(decode_ccitt_filter(Bytes{0, 0, 0, 0}, dict_of("<< /K -1 >>"), SyntaxImageHints{.height = 5}));
}

// Rows of bits carry the same pixels as rows of bytes, for runs of every
// length starting anywhere in a byte, on a width that ends inside one.
TEST(SyntaxImageFilters, CcittRowsOfBitsAreTheRowsOfBytes) {
  // 1731 is 216 whole bytes and 3 bits, so a row takes 217 bytes and the last five bits are
  // padding.
  constexpr std::uint32_t width = 1731;
  constexpr std::uint32_t height = 64;
  const std::size_t row = (width + 7) / 8;
  Bytes page(row * height, 0xFF);
  // A fixed seed with wrapping unsigned arithmetic gives the same page on each run, so a failure
  // can be repeated.
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width;) {
      seed = seed * 1103515245u + 12345u;
      // Every fourth row has runs of 1 to 3 pixels, the others of 1 to 40. Neighbouring runs can
      // draw the same colour and merge, which gives longer ones too.
      const std::uint32_t run = 1 + (seed >> 16) % (y % 4 == 0 ? 3 : 40);
      if ((seed >> 8) & 1) {
        // The last run may reach past the right edge. It is cut at the width here so that the
        // padding bits stay white and the next row is not touched.
        for (std::uint32_t k = x; k < std::min(width, x + run); ++k)
          page[y * row + k / 8] &= ~(0x80u >> (k % 8));
      }
      x += run;
    }
  }
  auto coded = varnosta::codecs::encode_ccitt_g4(page, width, height);
  ASSERT_TRUE(coded);
  for (const char* params :
       {"<< /K -1 /Columns 1731 >>", "<< /K -1 /Columns 1731 /BlackIs1 true >>"}) {
    SyntaxImageHints hints;
    hints.height = height;
    auto bytes = decode_ccitt_filter(*coded, dict_of(params), hints);
    hints.packed_bilevel = true;
    auto bits = decode_ccitt_filter(*coded, dict_of(params), hints);
    ASSERT_TRUE(bytes && bits) << params;
    ASSERT_EQ(bytes->samples.size(), std::size_t{width} * height);
    // The expected rows are built from the byte samples and start from zero, so the comparison
    // also requires the padding bits of the packed output to be 0, under either setting of
    // BlackIs1.
    Bytes packed(row * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        if (bytes->samples[y * width + x] == 0xFF)
          packed[y * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
    EXPECT_EQ(bits->samples, packed) << params;
  }
}

// --- JBIG2 through a fake decoder --------------------------------------------------------

class FakeJbig2 final : public jbig2::Jbig2Decoder {
 public:
  // The page that parse reports. The default 16 x 2 is small enough to check samples and costs by
  // hand.
  std::uint32_t width = 16;
  std::uint32_t height = 2;
  // When set, the matching call fails with this error, so a test can choose the stage at which a
  // decode goes wrong.
  std::optional<Jbig2Error> parse_error;
  std::optional<Jbig2Error> decode_error;
  std::uint64_t work = 10;  // what a decode spends
  // Mutable because the decoder interface is const. It shows whether the filter reached the
  // decoder at all.
  mutable int parses = 0;
  // What the latest parse was given: empty when it was called without globals, which differs from
  // globals of no bytes.
  mutable std::optional<Bytes> globals_seen;

  std::expected<jbig2::Jbig2ParsedPage, Jbig2Error> parse(
      std::span<const std::uint8_t>, std::optional<std::span<const std::uint8_t>> globals) const override {
    // Counted before the error is looked at, so a failing parse counts too.
    ++parses;
    globals_seen = globals ? std::optional<Bytes>(Bytes(globals->begin(), globals->end())) : std::nullopt;
    if (parse_error) return std::unexpected(*parse_error);
    jbig2::Jbig2ParsedPage page;
    page.width = width;
    page.height = height;
    // The segments are blank; their number matters because the filter charges for them.
    page.segments.resize(3);
    return page;
  }
  std::expected<void, Jbig2Error> decode_segments(const jbig2::Jbig2ParsedPage& page, jbig2::Jbig2DecoderState& state,
                                                  std::uint64_t& allowance) const override {
    if (decode_error) {
      // Running out of work leaves nothing of the allowance, and the filter's budget is expected
      // to show that as 0 afterwards.
      if (*decode_error == jbig2::jbig2_work_limit_error) allowance = 0;
      return std::unexpected(*decode_error);
    }
    // The lesser of the two is taken off, since the unsigned allowance would wrap to a huge value
    // if work were larger.
    allowance -= std::min(allowance, work);
    state.width = page.width;
    state.height = page.height;
    // Rows are whole 32-bit words: 16 pixels take (16 + 31) / 32 = 1 word, so the default page has
    // 2.
    state.words_per_row = (page.width + 31) / 32;
    state.word_count = state.words_per_row * page.height;
    state.bitmap.assign(state.word_count, 0);
    // The highest bit of a word is its leftmost pixel, and a set bit is black.
    if (!state.bitmap.empty()) state.bitmap[0] = 0xF0000000u;  // four black pixels at the top left
    return {};
  }
};

// A decode's result with what it left in the caller's SyntaxJbig2Work, copied out because that
// object lives only inside run_jbig2.
struct Jbig2Run {
  ImageFilterResult result;
  std::uint64_t budget_after;
  std::uint8_t reason;
};

// One decode of input_size zero bytes through the fake. The content does not matter, since the
// fake ignores it; the length does, as it is charged for.
Jbig2Run run_jbig2(const FakeJbig2& fake, std::uint64_t budget, std::size_t input_size, bool packed = false,
                   const std::string& params = "<< >>") {
  // The reason starts at 9, which no expected outcome below uses, so a test can tell a reason that
  // was left alone from one set to 0.
  SyntaxJbig2Work work{budget, 9};
  SyntaxImageHints hints;
  hints.packed_bilevel = packed;
  hints.jbig2 = &work;
  Jbig2Run run{decode_jbig2_filter(Bytes(input_size, 0), dict_of(params), hints, fake), 0, 0};
  // Read after the decode has run: the initialiser above puts zeros in both fields first.
  run.budget_after = work.budget;
  run.reason = work.failure_reason;
  return run;
}

TEST(SyntaxImageFilters, Jbig2BudgetAndReasons) {
  FakeJbig2 fake;
  // 300 bytes charge 1200, more than 1000.
  Jbig2Run poor = run_jbig2(fake, 1000, 300);
  // The charge for the input comes before the parse. What cannot be paid for empties the budget,
  // leaves the reason alone and does not reach the decoder.
  EXPECT_FALSE(poor.result);
  EXPECT_EQ(poor.budget_after, 0u);
  EXPECT_EQ(poor.reason, 9);  // not changed
  EXPECT_EQ(fake.parses, 0);
  // With nothing to spend, even the 4 units for a single byte are refused.
  EXPECT_FALSE(run_jbig2(fake, 0, 1).result);
  EXPECT_EQ(fake.parses, 0);
  // Success: 4 a byte, then (16 + 4) x 2 + 3 segments, then what the decoder spent.
  Jbig2Run ok = run_jbig2(fake, 100000, 10);
  ASSERT_TRUE(ok.result);
  EXPECT_EQ(ok.reason, 0);
  // 10 bytes x 4 = 40, then 20 x 2 + 3 = 43, then the fake's own 10, which leaves 99907.
  EXPECT_EQ(ok.budget_after, 100000u - 40u - 43u - 10u);
  ASSERT_EQ(ok.result->samples.size(), 32u);
  // The fake's four black pixels come out as 0 and the fifth as 255: JBIG2 has 1 for black, the
  // samples 0.
  EXPECT_EQ(ok.result->samples[0], 0);
  EXPECT_EQ(ok.result->samples[4], 255);
  EXPECT_EQ(ok.result->info.width, 16u);
  Jbig2Run packed = run_jbig2(fake, 100000, 10, true);
  ASSERT_TRUE(packed.result);
  // The first row's bits F0 00 are turned over to 0F FF, as packed samples have 1 for white. The
  // 32-bit word is cut to the 2 bytes that 16 pixels need.
  EXPECT_EQ(packed.result->samples, (Bytes{0x0F, 0xFF, 0xFF, 0xFF}));
  struct Case {
    Jbig2Error error;
    std::uint8_t reason;
  };
  // Reason 2 is kept for the work limit. Of the other errors listed, those with a number other
  // than 0 beside their kind give 1 and those with 0 give 0, whatever the kind.
  const Case cases[] = {
      {jbig2::jbig2_work_limit_error, 2}, {{Jbig2ErrorKind::Symbol, 6}, 1}, {{Jbig2ErrorKind::Limit, 1}, 1},
      {{Jbig2ErrorKind::Limit, 5}, 1},    {{Jbig2ErrorKind::Limit, 6}, 1},  {{Jbig2ErrorKind::Limit, 7}, 1},
      {{Jbig2ErrorKind::Limit, 9}, 1},    {{Jbig2ErrorKind::Limit, 0}, 0},  {{Jbig2ErrorKind::Header, 0}, 0},
      {{Jbig2ErrorKind::Symbol, 0}, 0},   {{Jbig2ErrorKind::Unsupported, 0}, 0},
  };
  for (const Case& c : cases) {
    // Each error is raised once from parse and once from decode_segments, and the stage must not
    // change the reason.
    FakeJbig2 parse_fails;
    parse_fails.parse_error = c.error;
    EXPECT_EQ(run_jbig2(parse_fails, 100000, 10).reason, c.reason);
    FakeJbig2 decode_fails;
    decode_fails.decode_error = c.error;
    Jbig2Run r = run_jbig2(decode_fails, 100000, 10);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.reason, c.reason);
    if (c.error == jbig2::jbig2_work_limit_error) {
      EXPECT_EQ(r.budget_after, 0u);
    }
  }
  // The parse succeeds here; it is the page without width that has to be refused.
  FakeJbig2 empty_page;
  empty_page.width = 0;
  EXPECT_FALSE(run_jbig2(empty_page, 100000, 10).result);
}

TEST(SyntaxImageFilters, Jbig2Globals) {
  // Globals are streams, so a document holds them; one is itself JBIG2.
  FakeJbig2 fake;
  testing::PdfBuilder b;
  b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  // Both streams hold the same three bytes. They differ in the filter alone, so whatever happens
  // to the second is due to its being JBIG2.
  b.add(3, "<< /Length 3 >>\nstream\nGLB\nendstream");
  b.add(4, "<< /Length 3 /Filter /JBIG2Decode >>\nstream\nGLB\nendstream");
  b.add(5, "<< /JBIG2Globals 3 0 R >>");
  b.add(6, "<< /JBIG2Globals 4 0 R >>");
  const SyntaxDocument doc = testing::open_text(b.finish_table());
  for (int n : {5, 6}) {
    // The globals are an indirect reference, so the parameters are read in the document's own
    // context, through which the reference can be followed.
    auto params = syntax_resolve_typed<SyntaxDict>(*doc.xref, {n, 0}, SyntaxContext(doc.xref));
    ASSERT_TRUE(params);
    SyntaxJbig2Work work{100000, 0};
    SyntaxImageHints hints;
    hints.jbig2 = &work;
    // Globals that cannot be used do not fail the image: in both cases the decode succeeds, for
    // object 6 without globals.
    ASSERT_TRUE(decode_jbig2_filter(Bytes(4, 0), *params, hints, fake));
    if (n == 5) {
      ASSERT_TRUE(fake.globals_seen);
      EXPECT_EQ(testing::text_of(*fake.globals_seen), "GLB");
    } else {
      // The fake resets globals_seen on each parse, so this is not left over from object 5.
      EXPECT_FALSE(fake.globals_seen);
    }
  }
}

// The real decoder of this build behind the same glue, against jbig2dec.
TEST(SyntaxImageFilters, Jbig2AgainstJbig2dec) {
  REQUIRE_TOOL("jbig2dec");
  const std::string source = testing::corpus_dir() + "/jbig2/042_1.jb2";
  TOLVANESK_REQUIRE(std::filesystem::exists(source), "the shared corpus");
  const Bytes data = base_testing::read_file_bytes(source);
  base_testing::TempDir dir;
  const std::string pbm = (dir / "page.pbm").string();
  ASSERT_EQ(base_testing::run_command("jbig2dec -o " + base_testing::shell_quote(pbm) + " " +
                                      base_testing::shell_quote(source))
                .status,
            0);
  std::ifstream theirs_in(pbm, std::ios::binary);
  std::string header;
  std::uint32_t width = 0, height = 0;
  theirs_in >> header >> width >> height;
  // The extractions stop at the white space after the height. Exactly one byte is dropped, because
  // the next one is already pixel data even if it looks like a space.
  theirs_in.get();
  const Bytes theirs((std::istreambuf_iterator<char>(theirs_in)), std::istreambuf_iterator<char>());
  // A budget of 2^32, meant to be ample: this test is about the pixels, not the charge.
  SyntaxJbig2Work work{std::uint64_t{1} << 32, 0};
  SyntaxImageHints hints;
  hints.packed_bilevel = true;
  hints.jbig2 = &work;
  auto ours = decode_jbig2_filter(data, SyntaxDict(), hints, jbig2::default_jbig2_decoder());
  ASSERT_TRUE(ours) << static_cast<int>(work.failure_reason);
  ASSERT_EQ(ours->info.width, width);
  ASSERT_EQ(ours->info.height, height);
  ASSERT_EQ(ours->samples.size(), theirs.size());
  // PBM has 1 for black, the packed samples 1 for white.
  std::size_t same = 0;
  const std::size_t row = (width + 7) / 8;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    // The padding bits at the end of a row are not compared. With 3 pixels in the last byte,
    // 0xFF00 >> 3 cut to a byte is 0xE0, which keeps the top three bits.
    const std::uint8_t mask = (i % row == row - 1 && width % 8 != 0) ? static_cast<std::uint8_t>(0xFF00u >> (width % 8)) : 0xFF;
    same += ((ours->samples[i] ^ static_cast<std::uint8_t>(~theirs[i])) & mask) == 0;
  }
  EXPECT_EQ(same, theirs.size());
}

// A JBIG2 decode spends the budget of the caller that handed it over and no
// other: a decode given none is refused, however much a decode before it on
// the same thread was given and left unspent.
TEST(SyntaxImageFilters, Jbig2SpendsOnlyItsCallersBudget) {
  const std::string source = testing::corpus_dir() + "/jbig2/042_1.jb2";
  TOLVANESK_REQUIRE(std::filesystem::exists(source), "the shared corpus");
  const Bytes data = base_testing::read_file_bytes(source);
  const SyntaxStream stream{dict_of("<< /Filter /JBIG2Decode >>"), ByteView(data)};
  const std::uint64_t plenty = std::uint64_t{1} << 32;
  // Starts at 9 so that the 0 checked below must have been written by the decode.
  SyntaxJbig2Work first{plenty, 9};
  SyntaxImageHints hints;
  hints.jbig2 = &first;
  auto decoded = decode_filter(stream, syntax_stream_decode(stream), hints, no_cap);
  ASSERT_TRUE(decoded) << static_cast<int>(first.failure_reason);
  EXPECT_EQ(first.failure_reason, 0);
  EXPECT_LT(first.budget, plenty);
  const std::uint64_t first_left = first.budget;
  // Hints without a work object mean no budget. The same stream that has just decoded now fails,
  // although the first budget still has units left.
  EXPECT_EQ(decode_filter(stream, syntax_stream_decode(stream), SyntaxImageHints{}, no_cap).error(),
            SyntaxDecodeFailure::ImageCodec);
  // The shorter way in has to refuse as well when no work object is passed.
  EXPECT_EQ(syntax_stream_decoded_bytes(stream).error(), SyntaxDecodeFailure::ImageCodec);
  SyntaxJbig2Work second{plenty, 0};
  auto again = syntax_stream_decoded_bytes(stream, &second);
  ASSERT_TRUE(again);
  EXPECT_EQ(testing::text_of(again->view()), testing::text_of(decoded->bytes.view()));
  // The same stream from the same starting budget must cost the same by either way in.
  EXPECT_EQ(second.budget, first_left);
  // Neither the refused decodes nor the second budget's decode may have touched the first.
  EXPECT_EQ(first.budget, first_left);
}

// --- DCT ------------------------------------------------------------------------------

Bytes encode_jpeg(int width, int height, int components, J_COLOR_SPACE in, J_COLOR_SPACE stored,
                  const std::function<void(int x, int y, std::uint8_t* px)>& fill) {
  // Fill writes one pixel in the colour space given as in; libjpeg converts it to stored, the
  // model the file then carries. The default error manager ends the process on a fatal error, so
  // there is no result to check.
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // Starting from null makes libjpeg allocate and grow the buffer itself. The pointer and size are
  // final only after jpeg_finish_compress, and the memory is the caller's to free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = components;
  c.in_color_space = in;
  // The defaults are derived from in_color_space, so that must be set before, and they choose a
  // stored model of their own, so jpeg_set_colorspace must come after.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width * components));
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x) fill(x, static_cast<int>(c.next_scanline), &row[static_cast<std::size_t>(x * components)]);
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

TEST(SyntaxImageFilters, DctModelsAndClamp) {
  const Bytes red = encode_jpeg(16, 16, 3, JCS_RGB, JCS_YCbCr, [](int, int, std::uint8_t* p) {
    p[0] = 255;
    p[1] = 0;
    p[2] = 0;
  });
  auto rgb = decode_dct_filter(red, SyntaxDict(), SyntaxImageHints{});
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->info.family, SyntaxColorFamily::Rgb);
  EXPECT_GT(rgb->samples[0], 240);
  EXPECT_LT(rgb->samples[1], 15);
  // With ColorTransform 0 the stored YCbCr values come out as they are, though still labelled Rgb.
  // Pure red has Y = 0.299 x 255, about 76, and Cr at the top of its range.
  auto raw = decode_dct_filter(red, dict_of("<< /ColorTransform 0 >>"), SyntaxImageHints{});
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->info.family, SyntaxColorFamily::Rgb);
  EXPECT_NEAR(raw->samples[0], 76, 3);   // Y
  EXPECT_NEAR(raw->samples[2], 255, 3);  // Cr
  const Bytes grey = encode_jpeg(8, 8, 1, JCS_GRAYSCALE, JCS_GRAYSCALE, [](int x, int, std::uint8_t* p) {
    *p = static_cast<std::uint8_t>(x * 30);
  });
  auto g = decode_dct_filter(grey, SyntaxDict(), SyntaxImageHints{});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->info.family, SyntaxColorFamily::Gray);
  EXPECT_EQ(g->samples.size(), 64u);
  // A frame that claims more than the image dictionary declares.
  Bytes lying = red;
  // Looks for the baseline frame header, FF C0. After the marker come two bytes of length and one
  // of precision, so the height lies at i + 5 and the width at i + 7, both high byte first. The
  // loop bound keeps these writes inside the data.
  for (std::size_t i = 0; i + 9 < lying.size(); ++i) {
    if (lying[i] == 0xFF && lying[i + 1] == 0xC0) {
      lying[i + 5] = 0xEA;  // 60000
      lying[i + 6] = 0x60;
      lying[i + 7] = 0xEA;
      lying[i + 8] = 0x60;
      break;
    }
  }
  // The frame now claims 60000 x 60000. The output must take the 100 x 100 of the hints, and the
  // shortage of data behind the claim must not fail it.
  SyntaxImageHints small;
  small.width = 100;
  small.height = 100;
  auto clamped = decode_dct_filter(lying, SyntaxDict(), small);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(clamped->info.width, 100u);
  EXPECT_EQ(clamped->info.height, 100u);
  // One more than the 16-bit width field of a JPEG frame can hold.
  EXPECT_FALSE(decode_dct_filter(red, SyntaxDict(), SyntaxImageHints{.width = 65536}));
  SyntaxImageHints no_components;
  // A colour space is announced but its number of components is not filled in, which is refused.
  no_components.has_color_space = true;
  EXPECT_FALSE(decode_dct_filter(red, SyntaxDict(), no_components));
  SyntaxImageHints two;
  two.has_color_space = true;
  // Two components against the frame's three: the samples are still delivered, but under no named
  // colour family.
  two.components = 2;
  auto unspecified = decode_dct_filter(red, SyntaxDict(), two);
  ASSERT_TRUE(unspecified);
  EXPECT_EQ(unspecified->info.family, SyntaxColorFamily::Unspecified);
  // A start marker followed at once by the end marker, with no frame between.
  EXPECT_FALSE(decode_dct_filter(Bytes{0xFF, 0xD8, 0xFF, 0xD9}, SyntaxDict(), SyntaxImageHints{}));
  // CMYK stays CMYK; YCCK becomes CMYK by the formula.
  const Bytes cmyk = encode_jpeg(8, 8, 4, JCS_CMYK, JCS_CMYK, [](int, int, std::uint8_t* p) {
    p[0] = 10;
    p[1] = 200;
    p[2] = 30;
    p[3] = 40;
  });
  auto k = decode_dct_filter(cmyk, SyntaxDict(), SyntaxImageHints{});
  ASSERT_TRUE(k);
  EXPECT_EQ(k->info.family, SyntaxColorFamily::Cmyk);
  const Bytes ycck = encode_jpeg(8, 8, 4, JCS_CMYK, JCS_YCCK, [](int, int, std::uint8_t* p) {
    p[0] = 10;
    p[1] = 200;
    p[2] = 30;
    p[3] = 40;
  });
  auto y = decode_dct_filter(ycck, SyntaxDict(), SyntaxImageHints{});
  ASSERT_TRUE(y);
  EXPECT_EQ(y->info.family, SyntaxColorFamily::Cmyk);
  // K passes through the YCCK conversion unchanged, so it must match exactly. The other three are
  // converted there and back with rounding, and are not compared.
  EXPECT_EQ(y->samples[3], k->samples[3]);
}

// A frame far larger than it is drawn comes out of the codec reduced, by
// as much as leaves twice the powers of two above the drawn size each way,
// and its samples are the area averages of the whole frame's within a few
// levels; one drawn near its size, or with no drawn size, comes whole.
TEST(SyntaxImageFilters, DctReducedForTheDrawnSize) {
  // A ramp that rises by 3 a column and 2 a row and falls back past 255. It is smooth enough for
  // JPEG to keep closely, except at the wrap.
  const auto level = [](int x, int y) { return static_cast<std::uint8_t>((x * 3 + y * 2) % 256); };
  const Bytes ramp = encode_jpeg(400, 300, 1, JCS_GRAYSCALE, JCS_GRAYSCALE,
                                 [&](int x, int y, std::uint8_t* p) { *p = level(x, y); });
  const auto drawn_at = [](std::uint32_t w, std::uint32_t h) {
    SyntaxImageHints hints;
    hints.has_target_size = true;
    hints.target_width = w;
    hints.target_height = h;
    return hints;
  };
  struct Case {
    std::uint32_t target_w, target_h, width, height;
  };
  // 30 x 20 drawn: powers 32 x 32, so 100 x 75 (a quarter) is the least
  // that leaves 64 x 64; 100 x 70 drawn: 128 x 128, nothing leaves 256 x
  // 256 rows; 210 drawn: no more than twice smaller, kept whole.
  for (const Case& c : {Case{30, 20, 100, 75}, Case{100, 70, 400, 300}, Case{210, 160, 400, 300},
                        Case{0, 0, 400, 300}}) {
    // A target of 0 stands for no drawn size at all: the hints are left at their defaults instead
    // of asking for 0 x 0.
    const SyntaxImageHints hints = c.target_w == 0 ? SyntaxImageHints{} : drawn_at(c.target_w, c.target_h);
    auto got = decode_dct_filter(ramp, SyntaxDict(), hints);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->info.width, c.width) << c.target_w;
    EXPECT_EQ(got->info.height, c.height) << c.target_w;
    EXPECT_EQ(got->samples.size(), std::size_t{c.width} * c.height);
  }
  // The unreduced decode is the reference, not the ramp itself, so that the loss from JPEG coding
  // is mostly left out of the comparison.
  auto whole = decode_dct_filter(ramp, SyntaxDict(), SyntaxImageHints{});
  auto quarter = decode_dct_filter(ramp, SyntaxDict(), drawn_at(30, 20));
  ASSERT_TRUE(whole && quarter);
  // Away from the ramp's wrap (where a 4 x 4 block straddles 255 and 0).
  int worst = 0;
  for (std::uint32_t y = 0; y < 75; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      bool wraps = false;
      int sum = 0;
      const int x0 = static_cast<int>(x * 4);
      const int y0 = static_cast<int>(y * 4);
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          sum += whole->samples[static_cast<std::size_t>((y0 + j) * 400 + x0 + i)];
          // Inside a 4 x 4 block the ramp rises by at most 3 x 3 + 3 x 2 = 15, so a value below
          // the top left one means that the block crosses the wrap.
          if (level(x0 + i, y0 + j) < level(x0, y0)) wraps = true;
        }
      }
      // The blocks along all four borders are left out too: x or y of 0, x = 99 (99 x 4 + 8 = 404)
      // and y = 74.
      if (wraps || x * 4 + 8 > 400 || y * 4 + 8 > 300 || x == 0 || y == 0) continue;
      worst = std::max(worst, std::abs(sum / 16 - quarter->samples[y * 100 + x]));
    }
  }
  EXPECT_LE(worst, 6);
}

TEST(SyntaxImageFilters, YcckFormula) {
  // Two pixels without colour, converted in place: Y 0 gives nearly full ink in C, M and Y, Y 255
  // gives none, and K (0 and 9) stays. The 254 is expected as exactly as the rest, so a change in
  // rounding shows here.
  Bytes px = {0, 128, 128, 0, 255, 128, 128, 9};
  syntax_ycck_to_cmyk(px);
  EXPECT_EQ(px, (Bytes{255, 254, 255, 0, 0, 0, 0, 9}));
}

// --- JPX ------------------------------------------------------------------------------

Bytes encode_jpx(int width, int height, int components, bool alpha, OPJ_CODEC_FORMAT format,
                 OPJ_COLOR_SPACE space, int block = 64, int resolutions = 3) {
  // All components have the full size of the image and 8 bits; none is subsampled.
  std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(components));
  for (auto& p : parms) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = 8;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(components), parms.data(), space);
  // opj_image_create sets up the components but not the extent of the image, which has to be
  // filled in by hand.
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  for (int c = 0; c < components; ++c) {
    // Each component starts 60 above the one before, so the first pixel of a four-component image
    // is 0, 60, 120, 180. The tests use this to tell the channels apart.
    for (int i = 0; i < width * height; ++i) image->comps[c].data[i] = (c * 60 + i) % 256;
  }
  if (alpha) image->comps[components - 1].alpha = 1;
  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // Three resolutions are two halvings, so a decoder can reduce such an image by 4 at most.
  params.numresolution = resolutions;
  params.cblockw_init = params.cblockh_init = block;
  opj_codec_t* codec = opj_create_compress(format);
  opj_setup_encoder(codec, &params, image);
  // A file in memory with a write position. The position is kept apart from the size because a JP2
  // writer goes back to fill in box lengths once they are known.
  struct Sink {
    Bytes bytes;
    std::size_t at = 0;
  } sink;
  opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
  opj_stream_set_user_data(stream, &sink, nullptr);
  opj_stream_set_write_function(stream, [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
    auto* s = static_cast<Sink*>(user);
    // Grows the buffer only past its end: a write after a seek back replaces bytes and keeps what
    // follows.
    if (s->bytes.size() < s->at + n) s->bytes.resize(s->at + n);
    std::memcpy(s->bytes.data() + s->at, buf, n);
    s->at += n;
    return n;
  });
  opj_stream_set_skip_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
    auto* s = static_cast<Sink*>(user);
    // Skipped space counts as written, so the buffer is extended with zeros that a later write can
    // replace.
    s->at += static_cast<std::size_t>(n);
    if (s->bytes.size() < s->at) s->bytes.resize(s->at);
    return n;
  });
  opj_stream_set_seek_function(stream, [](OPJ_OFF_T n, void* user) -> OPJ_BOOL {
    static_cast<Sink*>(user)->at = static_cast<std::size_t>(n);
    return OPJ_TRUE;
  });
  opj_start_compress(codec, image, stream);
  opj_encode(codec, stream);
  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return sink.bytes;
}

TEST(SyntaxImageFilters, JpxSamplesAlphaAndSize) {
  const Bytes rgba = encode_jpx(32, 16, 4, true, OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB);
  auto out = decode_jpx_filter(rgba, SyntaxImageHints{});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->info.family, SyntaxColorFamily::Rgb);
  EXPECT_EQ(out->info.components, 3);
  ASSERT_TRUE(out->info.alpha);
  // Alpha is delivered as a plane of its own and taken out of the samples: 512 bytes beside 1536
  // of colour.
  EXPECT_EQ(out->info.alpha->size(), 32u * 16u);
  EXPECT_EQ(out->samples.size(), 32u * 16u * 3u);
  EXPECT_EQ(out->samples[0], 0);
  EXPECT_EQ(out->samples[1], 60);
  EXPECT_EQ((*out->info.alpha)[0], 180);
  // At a reduced size when the caller asks for one.
  const Bytes grey = encode_jpx(64, 64, 1, false, OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY);
  SyntaxImageHints target;
  target.has_target_size = true;
  // 64 to 16 is two halvings, just what the three resolutions of the encoded file allow.
  target.target_width = 16;
  target.target_height = 16;
  auto reduced = decode_jpx_filter(grey, target);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(reduced->info.width, 16u);
  SyntaxImageHints bits;
  bits.has_bits_per_component = true;
  // Four bits wanted from 8-bit data: two samples go into a byte, 2048 bytes for 4096 pixels.
  bits.bits_per_component = 4;
  bits.has_color_space = true;
  bits.components = 1;
  auto packed = decode_jpx_filter(grey, bits);
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->samples.size(), 64u * 64u / 2u);
  // The opening of a JP2 signature box, cut off in the middle of its type.
  EXPECT_FALSE(decode_jpx_filter(Bytes{0x00, 0x00, 0x00, 0x0C, 'j', 'P'}, SyntaxImageHints{}));
}

TEST(SyntaxImageFilters, JpxColourBoxRepair) {
  Bytes jp2 = encode_jpx(8, 8, 3, false, OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB);
  // The end is moved back by one to leave out the literal's closing zero byte, which the file does
  // not have after the name.
  const auto colr = std::search(jp2.begin(), jp2.end(), std::begin("colr"), std::end("colr") - 1);
  ASSERT_NE(colr, jp2.end());
  // The box content follows its four-letter type: a method byte, precedence and approximation
  // bytes, then the four-byte colour space number. Its lowest byte is at content + 6.
  const std::size_t content = static_cast<std::size_t>(colr - jp2.begin()) + 4;
  ASSERT_EQ(jp2[content], 1);  // enumerated
  jp2[content + 6] = 99;
  auto repaired = jpx_repair_colour_boxes(jp2);
  ASSERT_TRUE(repaired);
  // The number 99 names no space the repair accepts, and it is rewritten to 16, sRGB, which suits
  // three components.
  EXPECT_EQ((*repaired)[content + 6], 16);
  // Nothing to rewrite, or a raw codestream: no repair.
  EXPECT_FALSE(jpx_repair_colour_boxes(encode_jpx(8, 8, 3, false, OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB)));
  EXPECT_FALSE(jpx_repair_colour_boxes(encode_jpx(8, 8, 1, false, OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY)));
  EXPECT_TRUE(jpx_offsets_are_zero(jp2));
}

// A codestream with the image and tile sizes of its SIZ marker rewritten
// (the image offsets and the tile origin at 0).
Bytes with_sizes(Bytes j2k, std::uint32_t width, std::uint32_t height, std::uint32_t tile_w, std::uint32_t tile_h) {
  // Fixed positions hold because SIZ comes straight after the two-byte start marker of a
  // codestream: image size at 8 and 12, tile size at 24 and 28, each four bytes, high byte first.
  // A JP2 file, with its boxes in front, would not do. The coded data is left alone, so the result
  // declares more than it carries.
  const auto put = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) j2k[at + k] = static_cast<std::uint8_t>(v >> (24 - 8 * k));
  };
  put(8, width);
  put(12, height);
  put(24, tile_w);
  put(28, tile_h);
  return j2k;
}

// Sent over the pipe as raw bytes, so it must stay a plain struct without pointers. A peak_kib of
// -1 means that the child died or gave no answer, which is different from a refused decode.
struct ChildDecode {
  bool decoded = false;
  std::uint32_t width = 0, height = 0;
  long peak_kib = 0;
};

// Decodes in a child process, whose peak memory comes back from wait4.
ChildDecode decode_in_child(const Bytes& data, const SyntaxImageHints& hints) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ChildDecode answer;
    // A refusal is sent too, with decoded false and a size of 0. The child then leaves by _exit,
    // so that it runs none of the exit handlers or output flushing inherited from the test
    // program.
    if (auto r = decode_jpx_filter(data, hints)) answer = {true, r->info.width, r->info.height, 0};
    (void)!::write(fds[1], &answer, sizeof answer);
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildDecode run;
  // The parent has closed its own writing end by now. If the child dies first, the read therefore
  // meets end of file and returns 0 instead of waiting for ever.
  const bool answered = ::read(fds[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || !answered) return {false, 0, 0, -1};
  // On Linux ru_maxrss is in KiB. It includes the pages the child shares with its parent since the
  // fork, so the figure means something only beside that of another child.
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// Small files that declare large images: the declared image, tile and
// code-block sizes are checked before the library reads the header (it
// allocates a record for every tile as it does, and one for every
// code-block of every resolution however much it is asked to reduce), and
// the cost of a decode is held to what the data can carry: refused, or
// decoded at a lower resolution, within a few megabytes. Unchecked, the
// first took 924 MB and the second 3 GB.
TEST(SyntaxImageFilters, JpxDeclaredSizesHeldToTheData) {
  const Bytes seed = base_testing::read_file_bytes(std::filesystem::path(TOLVANESK_SOURCE_DIR) /
                                             "fuzz/seeds/syntax-jpx/ladrilhos-demais.j2k");
  ASSERT_GT(seed.size(), 4u);
  const Bytes many_tiles(seed.begin() + 4, seed.end());  // past the fuzz target's hint bytes
  const Bytes rgb = encode_jpx(64, 64, 3, false, OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB);
  const Bytes small_blocks = encode_jpx(64, 64, 3, false, OPJ_CODEC_J2K, OPJ_CLRSPC_SRGB, 4);
  // A blank grey page of 4096 x 4096 takes 169 bytes.
  for (const char* tool : {"convert", "opj_compress"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  base_testing::TempDir dir;
  ASSERT_EQ(base_testing::run_command("cd " + base_testing::shell_quote(dir.path().string()) +
                                      " && convert -size 4096x4096 xc:gray50 -depth 8 blank.pgm && "
                                      "opj_compress -i blank.pgm -o blank.j2k -n 6 -r 5000 >/dev/null")
                .status,
            0);
  const Bytes blank = base_testing::read_file_bytes(dir.path() / "blank.j2k");
  // Makes sure that the encoder really produced a tiny file; with a larger one the case would not
  // test what it is meant to.
  ASSERT_LT(blank.size(), 1024u);
  SyntaxImageHints none;
  SyntaxImageHints target;
  target.has_target_size = true;
  target.target_width = target.target_height = 8000;
  struct Case {
    const char* name;
    Bytes data;
    SyntaxImageHints hints;
    std::uint32_t least_width, most_width;  // both 0: refused
  };
  const Case cases[] = {
      // 49601 tiles of 24 x 16 in 637 bytes: no room for a tile-part each.
      {"6145 x 3088, 24 x 16 tiles", many_tiles, target, 0, 0},
      {"the blank 4096 x 4096 page", blank, none, 256, 2048},
      {"the same at a target size", blank, target, 256, 2048},
      // Two decomposition levels: no reduction the codestream allows is
      // small enough for a few hundred bytes.
      {"16384 x 16384 x 3 in one tile", with_sizes(rgb, 16384, 16384, 16384, 16384), none, 0, 0},
      {"16384 x 16384 x 3, 1024 x 1024 tiles", with_sizes(rgb, 16384, 16384, 1024, 1024), none, 0, 0},
      // Records for three million code-blocks, whatever the reduction.
      {"4096 x 4096 x 3, 4 x 4 code-blocks", with_sizes(small_blocks, 4096, 4096, 4096, 4096), none, 0, 0},
      {"the 64 x 64 image as it was made", rgb, none, 64, 64},
  };
  // A child that decodes a trivial image shows what any child takes: the memory inherited from
  // this process and the library's own. The cases are judged by what they add to it.
  const ChildDecode baseline = decode_in_child(encode_jpx(8, 8, 1, false, OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY), none);
  ASSERT_TRUE(baseline.decoded);
  // 48 MiB on top of the baseline, or 96 under the sanitizers, whose bookkeeping takes memory as
  // well.
  const long allowed_kib = (base_testing::sanitized ? 96 : 48) * 1024;
  for (const Case& c : cases) {
    const ChildDecode run = decode_in_child(c.data, c.hints);
    // Refusing is an allowed answer, crashing or being killed is not, so a lost child is kept
    // apart from a failed decode.
    ASSERT_GE(run.peak_kib, 0) << c.name << ": the child died";
    EXPECT_LT(run.peak_kib - baseline.peak_kib, allowed_kib) << c.name << ": " << run.peak_kib / 1024 << " MiB";
    EXPECT_EQ(run.decoded, c.most_width != 0) << c.name;
    // A refused run has width 0, so the cases with both bounds at 0 hold here without a branch of
    // their own.
    EXPECT_GE(run.width, c.least_width) << c.name;
    EXPECT_LE(run.width, c.most_width) << c.name;
  }
}

// Real pictures through opj_compress (lossless, lossy, tiled, and at a
// ratio of 1000:1 on an image large enough for the data rule to matter)
// decode at full size to the samples opj_decompress writes.
TEST(SyntaxImageFilters, JpxRealImagesAsTheLibraryToolDecodesThem) {
  for (const char* tool : {"convert", "opj_compress", "opj_decompress", "ppmtoppm"}) TOLVANESK_REQUIRE_PROGRAM(tool);
  base_testing::TempDir dir;
  const std::string d = base_testing::shell_quote(dir.path().string());
  // ImageMagick's built-in logo is 640 x 480, and 300% makes it the 1920 x 1440 that the cases
  // name.
  ASSERT_EQ(base_testing::run_command("cd " + d + " && convert logo: -depth 8 logo.ppm && "
                                      "convert logo: -resize 300% -depth 8 large.ppm").status, 0);
  struct Case {
    const char* name;
    const char* source;
    const char* options;
  };
  const Case cases[] = {
      {"lossless", "logo.ppm", "-n 6"},
      {"lossy 20:1", "logo.ppm", "-r 20"},
      {"tiled 128 x 128, 40:1", "logo.ppm", "-t 128,128 -r 40"},
      {"1920 x 1440 at 1000:1", "large.ppm", "-r 1000"},
      {"1920 x 1440 at 1000:1, as JP2", "large.ppm", "-r 1000 -n 7"},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The extension decides the container: opj_compress writes a JP2 file for .jp2 and a bare
    // codestream for .j2k.
    const std::string out = std::to_string(index++) + (std::string_view(c.name).ends_with("JP2") ? ".jp2" : ".j2k");
    // The library's own tool decodes the file just made, and ppmtoppm rewrites its PPM before
    // read_ppm takes it. The steps are chained, so one failing status covers them all.
    const auto made = base_testing::run_command("cd " + d + " && opj_compress -i " + c.source + " -o " + out + " " +
                                                c.options + " >/dev/null && opj_decompress -i " + out + " -o " + out +
                                                "-library.ppm >/dev/null && ppmtoppm < " + out + "-library.ppm > " +
                                                out + ".ppm");
    ASSERT_EQ(made.status, 0) << c.name << ": " << made.output;
    const Bytes data = base_testing::read_file_bytes(dir.path() / out);
    const auto expected = base_testing::read_ppm(dir.path() / (out + ".ppm"));
    ASSERT_TRUE(expected) << c.name;
    auto decoded = decode_jpx_filter(data, SyntaxImageHints{});
    ASSERT_TRUE(decoded) << c.name << " (" << data.size() << " bytes)";
    EXPECT_EQ(decoded->info.width, static_cast<std::uint32_t>(expected->width)) << c.name;
    EXPECT_EQ(decoded->info.height, static_cast<std::uint32_t>(expected->height)) << c.name;
    // Compared as one truth value: a failing EXPECT_EQ would try to print sample vectors of up to
    // 8 million bytes.
    EXPECT_TRUE(decoded->samples == expected->rgb) << c.name;
  }
}

TEST(SyntaxImageFilters, RepackSamples) {
  // Three samples to one bit each: 0, 255 and 128 become 0, 1, 1, and with the row padded by zeros
  // the byte is 0x60. The fourth sample lies beyond the stated size and is ignored.
  EXPECT_EQ(repack_samples(Bytes{0, 255, 128, 255}, 3, 1, 1, 1), (Bytes{0x60}));
  // To four bits: 255 gives F, 0 gives 0 and 17 gives 1; the odd half byte at the end is zero.
  EXPECT_EQ(repack_samples(Bytes{255, 0, 17}, 3, 1, 1, 4), (Bytes{0xF0, 0x10}));
  // Widening to 16 bits has to keep full scale, so 255 becomes FFFF and not FF00.
  EXPECT_EQ(repack_samples(Bytes{255}, 1, 1, 1, 16), (Bytes{0xFF, 0xFF}));
}

}  // namespace
}  // namespace tovrin::syntax
