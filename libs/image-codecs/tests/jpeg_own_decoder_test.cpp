// The JPEG route's own-decoder branch: arithmetic, lossless and 12-bit
// frames reach decode_jpeg through decode_image, with the metadata, the
// orientation and the layouts of the route.
#include "image-codecs/decode_image.hpp"

#include "exif_builder.hpp"
#include "image_test_support.hpp"
#include "jpeg/jpeg.hpp"
#include "jpeg_testing/dcmtk_stream.hpp"

#include <cstring>

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::q;
using image_test::run;

// The stream with an Exif APP1 segment right after SOI.
Bytes with_exif(const Bytes& jpeg, const Bytes& exif) {
  // The six identifying bytes come before the Exif block itself.
  Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
  payload.insert(payload.end(), exif.begin(), exif.end());
  // The segment length counts its own two bytes but not the marker. Only 16 bits are written, so
  // the block must be small enough for one segment.
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  // Skips the input's own SOI, because out already begins with one. The input must therefore start
  // with that two-byte marker.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Takes keep_orientation as a plain argument so that a test can ask for the stored and the upright
// picture of the same file.
std::expected<DecodedImage, ImageError> decode(const Bytes& file, bool keep_orientation) {
  DecodeLimits limits = image_test::generous_limits();
  limits.keep_orientation = keep_orientation;
  return decode_image(ImageFormat::Jpeg, file, limits);
}

TEST(JpegOwnDecoder, ArithmeticFilesGiveTheDecodersPixelsUpright) {
  REQUIRE_TOOLS("convert", "cjpeg", "jpegtran");
  base_testing::TempDir dir;
  run("convert rose: -resize 200% " + q(dir / "rose.ppm") + " && cjpeg " + q(dir / "rose.ppm") + " > " +
      q(dir / "rose.jpg") + " && jpegtran -arithmetic " + q(dir / "rose.jpg") + " > " + q(dir / "arith.jpg"));
  // Tag 274 is the orientation. It is added after jpegtran, so the coded picture itself stays
  // unturned.
  const Bytes exif = image_test::ExifBuilder().short_entry(274, 6).build();
  const Bytes file = with_exif(image_test::read_file(dir / "arith.jpg"), exif);
  const auto frame = varnosta::jpeg::probe_jpeg_frame(file);
  ASSERT_TRUE(frame);
  // 0xC9 marks a sequential frame with arithmetic coding. Without this check the test could pass
  // on a Huffman file that never takes the branch under test.
  ASSERT_EQ(frame->first, 0xC9);

  // The reference comes straight from the decoder and knows nothing of the orientation, so it
  // keeps the stored 140x92 size.
  const auto own = varnosta::jpeg::decode_jpeg(file, {std::uint64_t{1} << 30, std::uint64_t{1} << 32}, false, 0);
  ASSERT_TRUE(own) << own.error().message;
  const auto& samples = std::get<std::vector<std::uint8_t>>(own->samples);
  ASSERT_EQ(own->width, 140U);
  ASSERT_EQ(own->height, 92U);

  // As stored, with its Exif block.
  const auto kept = decode(file, true);
  ASSERT_TRUE(kept) << fmt_image_error(kept.error());
  EXPECT_EQ(kept->layout(), ChannelLayout::Rgb);
  EXPECT_EQ(kept->sample_type(), SampleType::U8);
  EXPECT_TRUE(kept->metadata.exif.has_value());
  // Given both end iterators, equal also fails when the lengths differ.
  EXPECT_TRUE(std::equal(kept->pixels().begin(), kept->pixels().end(), samples.begin(), samples.end()));

  // Orientation 6: turned a quarter clockwise, so that output (x, y) is
  // stored (y, height - 1 - x).
  const auto upright = decode(file, false);
  ASSERT_TRUE(upright) << fmt_image_error(upright.error());
  ASSERT_EQ(upright->width(), 92U);
  ASSERT_EQ(upright->height(), 140U);
  const auto pixels = upright->pixels();
  // Counting gives one failure with a number, where an expectation per pixel could print 12880 of
  // them.
  std::size_t differing = 0;
  for (std::size_t y = 0; y < 140; ++y) {
    for (std::size_t x = 0; x < 92; ++x) {
      // Output (0, 0) is read from stored row 91, column 0, the bottom left corner, at byte 91 *
      // 140 * 3 = 38220. Output (91, 0) comes from the stored top left.
      const std::size_t stored = ((91 - x) * 140 + y) * 3;
      const std::size_t shown = (y * 92 + x) * 3;
      differing += std::memcmp(&pixels[shown], &samples[stored], 3) != 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0U);
}

TEST(JpegOwnDecoder, TwelveBitFilesAreSixteenBitGrayAndLosslessIsRefused) {
  REQUIRE_TOOLS("dump2dcm", "dcmcjpeg", "dcmdjpeg", "dcmdump");
  base_testing::TempDir dir;
  const Bytes raw = jpeg_testing::twelve_bit_samples(64, 40);
  // The same samples are coded twice, here as an extended frame and below as a lossless one, so
  // only the coding decides between acceptance and refusal.
  const Bytes extended = jpeg_testing::dcmtk_stream(dir, raw, 64, 40, "+ee").stream;
  const auto frame = varnosta::jpeg::probe_jpeg_frame(extended);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->second, 12);
  const auto image = decode(extended, false);
  ASSERT_TRUE(image) << fmt_image_error(image.error());
  EXPECT_EQ(image->layout(), ChannelLayout::Gray);
  EXPECT_EQ(image->sample_type(), SampleType::U16);
  ASSERT_EQ(image->width(), 64U);
  ASSERT_EQ(image->height(), 40U);
  const auto own = varnosta::jpeg::decode_jpeg(extended, {std::uint64_t{1} << 30, std::uint64_t{1} << 32}, false, 0);
  ASSERT_TRUE(own) << own.error().message;
  const auto& words = std::get<std::vector<std::uint16_t>>(own->samples);
  // pixels() counts bytes and words counts samples: 64 * 40 samples make 5120 bytes. The
  // comparison below is in native byte order and shows that the route passes the decoder's values
  // on unscaled.
  ASSERT_EQ(image->pixels().size(), words.size() * 2);
  EXPECT_EQ(std::memcmp(image->pixels().data(), words.data(), image->pixels().size()), 0);

  const Bytes lossless = jpeg_testing::dcmtk_stream(dir, raw, 64, 40, "+el").stream;
  const auto lossless_frame = varnosta::jpeg::probe_jpeg_frame(lossless);
  ASSERT_TRUE(lossless_frame);
  // 0xC3 is a lossless frame. The probe does recognise it, so the refusal below is a decision
  // about the coding and not a failure to read the header.
  EXPECT_EQ(lossless_frame->first, 0xC3);
  const auto refused = decode(lossless, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ImageErrorKind::Unsupported);
  EXPECT_EQ(refused.error().format, ImageFormat::Jpeg);
  // The field holds the bare message; the format's name is added only by fmt_image_error.
  EXPECT_EQ(refused.error().message, "lossless JPEG is not supported");
}

}  // namespace
