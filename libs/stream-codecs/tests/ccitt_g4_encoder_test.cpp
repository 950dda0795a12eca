/*
 * These tests pin the Group 4 encoder from three sides: its input checks, its exact output bytes,
 * and whether its streams decode to the pixels that went in. Images come from the shared bilevel
 * test tools, as packed rows with 0 for black. The round trips feed each stream to the library's
 * own decoder through decode_g4, and the last test wraps streams in a one-page PDF for two outside
 * programs. Comparisons go through same_pixels, which ignores padding bits.
 */
#include "stream-codecs/ccitt_g4_encoder.hpp"

#include <gtest/gtest.h>

#include <base_testing/require.hpp>

#include <string>

#include "ccitt_jbig2_test_tools.hpp"
#include "stream-codecs/ccitt_decoder.hpp"

namespace varnosta::codecs {
namespace {

using namespace bilevel_test;

TEST(CcittG4Encoder, SizeChecksInOrder) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;
    const char* text;  // nullptr: accepted
  };
  // A row takes ceil(width / 8) bytes, so 10 samples need 2 bytes and 3 rows need 6: 5 bytes fail,
  // 6 and 7 pass. Entries that break several rules fix the order of the checks: 0 x 0 reports the
  // width, and 10 x 0 reports the missing rows although it has bytes to spare.
  const Case cases[] = {
      {32767, 1, 4096, nullptr},
      {32768, 1, 4096, "unsupported filter: CCITT Group 4 encoding of rows 32768 samples wide"},
      {0, 5, 10, "unsupported filter: CCITT Group 4 encoding of rows 0 samples wide"},
      {0, 0, 0, "unsupported filter: CCITT Group 4 encoding of rows 0 samples wide"},
      {10, 0, 10, "unsupported filter: CCITT Group 4 encoding of an image without rows"},
      {10, 3, 5, "CCITTFaxDecode: corrupt data: 5 bytes for 3 rows of 10 samples"},
      {10, 3, 6, nullptr},
      {10, 3, 7, nullptr},
  };
  for (const Case& c : cases) {
    const Bytes data(c.bytes, 0xFF);
    const auto r = encode_ccitt_g4(data, c.width, c.height);
    if (c.text == nullptr) {
      EXPECT_TRUE(r.has_value()) << c.width << "x" << c.height;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error().text(), c.text);
    }
  }
}

TEST(CcittG4Encoder, ExtraBytesAndPaddingBitsDoNotCount) {
  const Image im = pattern_image(10, 3, 4);
  // Ten samples leave six padding bits in each row's second byte. One input has them all set, the
  // other all clear plus a seventh byte, yet the codes must match.
  const auto plain = encode_ccitt_g4(im.with_padding(true).data, 10, 3);
  Bytes longer = im.with_padding(false).data;
  longer.push_back(0x00);
  const auto padded = encode_ccitt_g4(longer, 10, 3);
  ASSERT_TRUE(plain.has_value() && padded.has_value());
  EXPECT_EQ(*plain, *padded);
}

TEST(CcittG4Encoder, EndsWithTheEndOfFacsimileBlock) {
  // One white row of 8: V0 (1), then EOL EOL, padded: 1000 0000 0000 1000 0000 0000 1000 0000.
  const auto r = encode_ccitt_g4(Bytes{0xFF}, 8, 1);
  ASSERT_TRUE(r.has_value());
  // One mode bit and two 12-bit EOL codes make 25 bits, so seven zero bits fill up the fourth
  // byte.
  EXPECT_EQ(*r, (Bytes{0x80, 0x08, 0x00, 0x80}));
}

Image decode_g4(const Bytes& code, std::uint32_t width, std::uint32_t height,
                CcittDecodeReport* report) {
  // Group 4 data carries no dimensions, so the caller must pass the same width and height that the
  // encoder was given.
  CcittDecodeOptions o;
  o.encoding = CcittEncoding::Group4;
  o.columns = width;
  o.rows = height;
  return decode_to_image(code, o, report);
}

TEST(CcittG4Encoder, RoundTripsThroughTheDecoder) {
  // Widths sit on both sides of byte boundaries (7, 8, 9 and 63, 64, 65). 2561 is one more than
  // the longest make-up code, 2560, and 32767 is the widest row the encoder accepts.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {
      {1, 1}, {1, 9}, {7, 5}, {8, 8}, {9, 30}, {63, 17}, {64, 64}, {65, 3},
      {300, 200}, {2561, 4}, {6000, 5}, {32767, 3}};
  for (const auto& [w, h] : sizes) {
    for (const std::uint32_t seed : {1u, 2u}) {
      const Image im = pattern_image(w, h, seed * 1000 + w);
      const auto code = encode_ccitt_g4(im.data, w, h);
      ASSERT_TRUE(code.has_value());
      CcittDecodeReport report;
      const Image got = decode_g4(*code, w, h, &report);
      EXPECT_TRUE(got.same_pixels(im)) << w << "x" << h;
      EXPECT_EQ(report.rows, h);
    }
  }
  // Solid images and alternating pixels, the extremes of the coding modes.
  for (const std::uint32_t w : {5u, 16u, 33u}) {
    Image black = Image::white(w, 4);
    black.fill_black(0, 0, w, 4);
    Image checker = Image::white(w, 6);
    for (std::uint32_t y = 0; y < 6; ++y) {
      // Starting at y & 1 shifts every second row by one pixel: for width 5, row 0 blackens 0, 2,
      // 4 and row 1 blackens 1, 3. The colour thus changes at every pixel, both along a row and
      // against the row above.
      for (std::uint32_t x = (y & 1); x < w; x += 2) checker.set_black(x, y);
    }
    for (const Image& im : {black, checker, Image::white(w, 3)}) {
      const auto code = encode_ccitt_g4(im.data, im.width, im.height);
      ASSERT_TRUE(code.has_value());
      CcittDecodeReport report;
      EXPECT_TRUE(decode_g4(*code, im.width, im.height, &report).same_pixels(im)) << w;
    }
  }
}

// Outside readers decode the stream inside a PDF to the same pixels.
TEST(CcittG4Encoder, PdfimagesAndMutoolReadTheStream) {
  TOLVANESK_REQUIRE_PROGRAM("pdfimages");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TempDir dir;
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{64, 40}, {77, 31}, {1000, 90}, {3, 2}};
  for (const auto& [w, h] : sizes) {
    const Image im = pattern_image(w, h, w + h);
    const auto code = encode_ccitt_g4(im.data, w, h);
    ASSERT_TRUE(code.has_value());
    // A negative /K selects Group 4. /Columns has to be given because its default is 1728, and
    // /BlackIs1 stays at its default of false, which matches images where 0 is black.
    const Bytes pdf = one_image_pdf(
        w, h,
        "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + std::to_string(w) +
            " /Rows " + std::to_string(h) + " >>",
        *code);
    const auto extracted = pdfimages_image(dir, pdf);
    ASSERT_TRUE(extracted.has_value()) << w << "x" << h;
    EXPECT_TRUE(extracted->same_pixels(im)) << "pdfimages " << w << "x" << h;
    // pdfimages extracts the image itself, while mutool renders the whole page, so this second
    // check also depends on the page being drawn at one pixel per sample.
    const auto drawn = mutool_page(dir, pdf);
    ASSERT_TRUE(drawn.has_value()) << w << "x" << h;
    EXPECT_TRUE(drawn->same_pixels(im)) << "mutool " << w << "x" << h;
  }
}

}  // namespace
}  // namespace varnosta::codecs
