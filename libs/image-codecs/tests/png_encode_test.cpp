/*
 * Encodes generated images to PNG and checks the result at several depths: the chunk list, the
 * inflated IDAT stream, and what pngcheck, exiftool, pngtopam and the project's own decoder read
 * back. Tests build an image with image_of or with_metadata, turn it into bytes with encoded, then
 * take it apart through chunks_of, idat_stream and inflate_all. Two tests go below encode_image
 * and call the encoder's threaded and single-band functions directly. Pixels come from a seeded
 * generator and no state is shared between tests, so they can run in any order.
 */
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_metadata.hpp"

#include "exif_builder.hpp"
#include "image_test_support.hpp"
#include "png_encoder.hpp"

#include <zlib.h>

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::q;
using image_test::run;
using L = ChannelLayout;
using S = SampleType;

// PNG stores integers big-endian. The top bytes are widened to 32 unsigned bits before shifting,
// since a byte of 0x80 or more moved up by 24 would not fit a signed int.
std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Chunk {
  std::string type;
  Bytes data;
};

// Walks from the end of the 8-byte signature. A chunk takes 12 bytes besides its data (length,
// type and CRC), so an empty IEND just meets the loop condition. CRCs are skipped, not verified;
// pngcheck does that in the first test.
std::vector<Chunk> chunks_of(const Bytes& png) {
  std::vector<Chunk> out;
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const std::uint32_t length = be32(png.data() + pos);
    out.push_back({std::string(reinterpret_cast<const char*>(png.data() + pos + 4), 4),
                   Bytes(png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                         png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length))});
    pos += 12 + length;
  }
  return out;
}

std::vector<std::string> types_of(const Bytes& png) {
  std::vector<std::string> out;
  for (const Chunk& c : chunks_of(png)) out.push_back(c.type);
  return out;
}

// One zlib stream may be split over several IDAT chunks at arbitrary points, so their data has to
// be joined before inflating.
Bytes idat_stream(const Bytes& png) {
  Bytes out;
  for (const Chunk& c : chunks_of(png)) {
    if (c.type == "IDAT") out.insert(out.end(), c.data.begin(), c.data.end());
  }
  return out;
}

// The size is an estimate from above, not a demand: the result is cut to what was really inflated.
// The 16 spare bytes let a slightly too long stream still inflate, so that the caller's size check
// can report it.
Bytes inflate_all(const Bytes& stream, std::size_t size) {
  Bytes out(size + 16);
  uLongf length = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  out.resize(length);
  return out;
}

// Samples that compress neither to nothing nor not at all.
Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  std::uint32_t s = seed;
  for (std::size_t i = 0; i < n; ++i) {
    s = s * 1103515245U + 12345U;
    // A ramp of 0 to 250 plus three noisy bits. The sum can reach 257, which the cast wraps: 250 +
    // 7 becomes 1.
    out[i] = static_cast<std::uint8_t>((i % 251) + ((s >> 16) & 7));
  }
  return out;
}

DecodedImage image_of(std::uint32_t w, std::uint32_t h, L layout, S type, std::uint32_t seed = 1) {
  return image_test::make_image(w, h, layout, type,
                                pattern(std::size_t{w} * h * bytes_per_pixel(layout, type), seed));
}

EncodeOptions options_with(std::uint8_t compression, bool interlaced = false) {
  EncodeOptions o;
  o.png_compression = compression;
  o.interlaced = interlaced;
  return o;
}

// On failure the test is marked failed and gets empty bytes, so callers that index into chunks
// should not expect any to be there.
Bytes encoded(const DecodedImage& image, const EncodeOptions& options = {}) {
  auto out = encode_image(image, ImageFormat::Png, options);
  EXPECT_TRUE(out.has_value()) << fmt_image_error(out.error());
  return out ? *out : Bytes{};
}

// The resolution field says 300 dpi while the Exif and XMP blocks say 72 dpi and orientation 6.
// The disagreement is deliberate input: it shows whether the encoder rewrites the embedded blocks
// or copies them. The property with an empty keyword must not reach the file.
DecodedImage with_metadata() {
  DecodedImage image = image_of(70, 46, L::Rgb, S::U8);
  image.metadata.resolution = Resolution::dpi(300, 300);
  image.icc_profile = Bytes(600, 7);
  image.metadata.exif =
      image_test::ExifBuilder().short_entry(274, 6).rational_entry(282, 72, 1).rational_entry(283, 72, 1).build();
  image.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                       "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:Orientation='6' "
                       "tiff:XResolution='72/1' tiff:YResolution='72/1'/></rdf:RDF></x:xmpmeta>";
  image.metadata.text_properties = {{"Comment", "abc"}, {"Title", "\xce\xa9"}, {"", "left out"}, {"Author", "caf\xc3\xa9"}};
  return image;
}

TEST(PngEncode, ChunkOrderAndPngcheck) {
  REQUIRE_TOOLS("pngcheck");
  EncodeOptions options;
  options.stereo_mode = 1;
  const Bytes png = encoded(with_metadata(), options);
  // Text is grouped by chunk kind, not kept in property order: Author overtakes Title because its
  // text fits Latin-1 and goes to tEXt, while the Greek letter needs iTXt.
  EXPECT_EQ(types_of(png), (std::vector<std::string>{"IHDR", "pHYs", "iCCP", "eXIf", "tEXt", "tEXt", "iTXt", "iTXt",
                                                     "sTER", "IDAT", "IEND"}));
  base_testing::TempDir dir;
  image_test::write_file(dir / "out.png", png);
  const std::string listing = image_test::run_text("pngcheck -v " + q(dir / "out.png"));
  std::vector<std::string> listed;
  // The type starts six characters after the match, just past "chunk ", and is four characters
  // long. Searching on from at + 1 finds the next mention.
  for (std::size_t at = listing.find("chunk "); at != std::string::npos; at = listing.find("chunk ", at + 1)) {
    listed.push_back(listing.substr(at + 6, 4));
  }
  EXPECT_EQ(listed, types_of(png));
  EXPECT_NE(listing.find("No errors detected"), std::string::npos) << listing;

  const auto chunks = chunks_of(png);
  // 300 dpi divided by 0.0254 is 11811.02, stored as 11811, or 0x2E23, for both axes. The last
  // byte, 1, means the unit is the metre.
  EXPECT_EQ(chunks[1].data, (Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));  // 11811 pixels per metre
  // The explicit lengths matter, because a plain literal would stop at the first zero byte.
  // "Comment", a zero and "abc" make 11.
  EXPECT_EQ(std::string(chunks[4].data.begin(), chunks[4].data.end()), std::string("Comment\0abc", 11));
  EXPECT_EQ(std::string(chunks[5].data.begin(), chunks[5].data.end()), std::string("Author\0caf\xe9", 11));
  // The five zeros are the keyword's terminator, the compression flag, the compression method, and
  // the ends of an empty language tag and an empty translated keyword.
  EXPECT_EQ(std::string(chunks[6].data.begin(), chunks[6].data.end()), std::string("Title\0\0\0\0\0\xce\xa9", 12));
  EXPECT_EQ(chunks[8].data, Bytes{1});

  // Without metadata the resolution, Exif and text chunks go, but the colour profile and the
  // stereo mode stay, as they affect how the pixels are shown.
  options.keep_metadata = false;
  EXPECT_EQ(types_of(encoded(with_metadata(), options)),
            (std::vector<std::string>{"IHDR", "iCCP", "sTER", "IDAT", "IEND"}));
}

// exiftool reads back what the metadata chunks say.
TEST(PngEncode, ExiftoolReadsTheMetadata) {
  REQUIRE_TOOLS("exiftool");
  base_testing::TempDir dir;
  image_test::write_file(dir / "out.png", encoded(with_metadata()));
  const std::string out = image_test::run_text(
      "exiftool -n -s -s -s -PNG:PixelsPerUnitX -PNG:PixelUnits -EXIF:Orientation -XMP-tiff:Orientation "
      "-XMP-tiff:XResolution -EXIF:XResolution " + q(dir / "out.png"));
  // Values come in the order of the options. Both orientations read 1 although 6 went in, and both
  // embedded resolutions read 300 instead of 72, so the blocks were brought into line with the
  // image.
  EXPECT_EQ(out, "11811\n1\n1\n1\n300\n300\n");
}

// Every layout, depth, interlacing and compression setting reads back
// through pngtopam as it went in.
TEST(PngEncode, PngtopamReadsBackEveryForm) {
  REQUIRE_TOOLS("pngtopam");
  base_testing::TempDir dir;
  struct Case {
    std::string name;
    DecodedImage image;
  };
  std::vector<Case> cases;
  for (L layout : {L::Gray, L::GrayA, L::Rgb, L::Rgba}) {
    for (S type : {S::U8, S::U16}) {
      for (bool interlaced : {false, true}) {
        for (std::uint8_t setting = 0; setting <= 3; ++setting) {
          const std::string name = fmt::format("{}-{}-{}-{}", layout_name(layout), sample_type_name(type),
                                               interlaced ? "i" : "p", setting);
          // 23 x 17 is not a multiple of 8 either way, so the interlace passes end in partial
          // blocks. The seed varies with the setting.
          DecodedImage image = image_of(23, 17, layout, type, setting + 1);
          image_test::write_file(dir / (name + ".png"), encoded(image, options_with(setting, interlaced)));
          cases.push_back({name, std::move(image)});
        }
      }
    }
  }
  std::string command;
  for (const Case& c : cases) {
    // Alpha has to be asked for with -alphapam; otherwise the channel count compared below would
    // be one short. The commands are chained with && into a single shell call that stops at the
    // first failure, and the final "true" closes the chain.
    command += std::string("pngtopam ") + (has_alpha(c.image.layout()) ? "-alphapam " : "") + q(dir / (c.name + ".png")) + " > " + q(dir / (c.name + ".pam")) + " && ";
  }
  run(command + "true");
  for (const Case& c : cases) {
    const auto pam = image_test::parse_netpbm(image_test::read_file(dir / (c.name + ".pam")));
    ASSERT_TRUE(pam.has_value()) << c.name;
    EXPECT_EQ(pam->depth, channel_count(c.image.layout())) << c.name;
    EXPECT_EQ(pam->raster, image_test::big_endian_pixels(c.image)) << c.name;
    // And our own decoder gives the samples back in native order.
    const auto back = decode_image(ImageFormat::Png, image_test::read_file(dir / (c.name + ".png")),
                                   image_test::generous_limits());
    ASSERT_TRUE(back.has_value()) << c.name;
    EXPECT_TRUE(std::ranges::equal(back->pixels(), c.image.pixels())) << c.name;
  }
  EXPECT_EQ(cases.size(), 64U);
}

TEST(PngEncode, BandedCompressionIsTheSameOnAnyNumberOfThreads) {
  // 1024 x 1024 pixels of 4 bytes are exactly 4 MiB, the least size that is compressed in bands.
  const DecodedImage image = image_of(1024, 1024, L::Rgba, S::U8, 9);
  auto with = [&](unsigned threads, std::uint8_t setting) {
    auto out = png_encoder::encode_png_with_threads(image, S::U8, L::Rgba, options_with(setting), threads);
    EXPECT_TRUE(out.has_value());
    return out ? *out : Bytes{};
  };
  const Bytes one = with(1, 2);
  EXPECT_EQ(one, with(8, 2));
  const Bytes stream = idat_stream(one);
  ASSERT_GT(stream.size(), 6U);
  // The first two bytes are the zlib header. The second one follows the compression setting: 0x01
  // for 1, 0x9C for 2 and 0xDA for 3, as the end of this test checks.
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ(stream[1], 0x9C);
  const Bytes rows = inflate_all(stream, 1024 * (4096 + 1));
  EXPECT_EQ(rows.size(), 1024U * 4097);
  // The zlib trailer is the big-endian Adler-32 of the filtered rows, filter bytes included. Bands
  // are compressed apart, yet this one value has to cover them all in order.
  EXPECT_EQ(be32(stream.data() + stream.size() - 4), static_cast<std::uint32_t>(adler32_z(1, rows.data(), rows.size())));
  const auto back = decode_image(ImageFormat::Png, one, image_test::generous_limits());
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(std::ranges::equal(back->pixels(), image.pixels()));
  EXPECT_EQ(idat_stream(with(8, 3))[1], 0xDA);
  EXPECT_EQ(idat_stream(with(8, 1))[1], 0x01);
}

// 4 MiB of pixels is the least the banded path takes: its bands end with
// sync-flush markers, which one deflate stream does not have.
TEST(PngEncode, BandedFromFourMebibytes) {
  auto sync_markers = [](const Bytes& stream) {
    int n = 0;
    for (std::size_t i = 0; i + 4 <= stream.size(); ++i) {
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0xFF && stream[i + 3] == 0xFF) ++n;
    }
    return n;
  };
  // 2048 x 2048 is 4194304 bytes, right at the threshold; 2047 x 2049 is 4194303, one byte below
  // it, and gives a single stream.
  EXPECT_GE(sync_markers(idat_stream(encoded(image_of(2048, 2048, L::Gray, S::U8)))), 8);
  EXPECT_EQ(sync_markers(idat_stream(encoded(image_of(2047, 2049, L::Gray, S::U8)))), 0);
}

TEST(PngEncode, BandsFilterAgainstTheRowBefore) {
  // Two equal rows: the second, as the first row of a band, is all zeros
  // after the Up filter.
  Bytes pixels = pattern(64, 3);
  pixels.insert(pixels.end(), pixels.begin(), pixels.end());
  const auto band = png_encoder::compress_png_band(pixels, 64, 1, 1, 2, 6, true);
  ASSERT_TRUE(band.has_value());
  Bytes out(65);
  z_stream z{};
  // Negative window bits select raw deflate: a band carries no zlib header or checksum, as these
  // occur once for the joined stream.
  ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = const_cast<Bytef*>(band->deflated.data());
  z.avail_in = static_cast<uInt>(band->deflated.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // Z_STREAM_END needs a final deflate block, so this also proves that the band was closed and not
  // merely flushed.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  // Filter type 2 is Up. Zeros can only follow if the band looked at the row before its start;
  // against an empty row the pattern itself would remain.
  EXPECT_EQ(out[0], 2);
  EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(band->filtered_bytes, 65U);
}

TEST(PngEncode, InterlacedPassesAreUnfiltered) {
  const Bytes single = idat_stream(encoded(image_of(1, 1, L::Gray, S::U8), options_with(2, true)));
  EXPECT_EQ(inflate_all(single, 2).size(), 2U);  // the first pass only
  const DecodedImage image = image_of(9, 9, L::Rgb, S::U8);
  // 1000 is just a roomy upper bound. The passes add up to 14 + 8 + 10 + 21 + 32 + 65 + 112 = 262
  // bytes, and the walk below must end exactly there.
  const Bytes rows = inflate_all(idat_stream(encoded(image, options_with(3, true))), 1000);
  // Adam7 rows of a 9 x 9 image: 2+2+1+3+2+5+4 rows of 2,1,3,2,5,4,9 pixels.
  const int rows_per_pass[7] = {2, 2, 1, 3, 2, 5, 4}, pixels_per_row[7] = {2, 1, 3, 2, 5, 4, 9};
  std::size_t at = 0;
  for (int p = 0; p < 7; ++p) {
    for (int r = 0; r < rows_per_pass[p]; ++r) {
      ASSERT_LT(at, rows.size());
      EXPECT_EQ(rows[at], 0) << p;
      at += 1 + 3 * static_cast<std::size_t>(pixels_per_row[p]);
    }
  }
  EXPECT_EQ(at, rows.size());
}

TEST(PngEncode, LayoutsSampleTypesAndRefusals) {
  // encode_png itself refuses layouts and sample types that PNG lacks. encode_image converts
  // first, which is why the same Cmyk and F32 inputs succeed in the cases below.
  const auto direct = encode_png(image_of(2, 2, L::Cmyk, S::U8), S::U8, L::Cmyk, {});
  EXPECT_EQ(fmt_image_error(direct.error()), "Png: encode failed: unsupported layout Cmyk");
  const auto f32 = encode_png(image_of(2, 2, L::Rgb, S::F32), S::F32, L::Rgb, {});
  EXPECT_EQ(fmt_image_error(f32.error()), "Png: encode failed: unsupported sample F32");

  struct FrontCase {
    L layout;
    S type;
    L expected_layout;
    S expected_type;
  };
  const FrontCase cases[] = {{L::GrayA, S::U16, L::GrayA, S::U16}, {L::Rgb, S::F32, L::Rgb, S::U16},
                             {L::Rgba, S::F16, L::Rgba, S::U16},   {L::Cmyk, S::U8, L::Rgb, S::U8},
                             {L::CmykA, S::U8, L::Rgba, S::U8},    {L::Lab, S::U16, L::Rgb, S::U16}};
  for (const FrontCase& c : cases) {
    DecodedImage image = image_of(5, 3, c.layout, c.type);
    // Pattern bytes taken as floats would be arbitrary values, even NaN, so float images are
    // converted from a 16-bit one.
    if (c.type == S::F32 || c.type == S::F16) image = convert_image(image_of(5, 3, c.layout, S::U16), c.layout, c.type);
    const auto back = decode_image(ImageFormat::Png, encoded(image), image_test::generous_limits());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->layout(), c.expected_layout) << layout_name(c.layout);
    EXPECT_EQ(back->sample_type(), c.expected_type) << layout_name(c.layout);
  }
  // A 16-bit image is written big-endian and comes back in native order.
  const DecodedImage deep = image_of(4, 4, L::Rgb, S::U16);
  const Bytes png = encoded(deep, options_with(0));
  const auto chunks = chunks_of(png);
  EXPECT_EQ(chunks[0].data[8], 16);
  const Bytes rows = inflate_all(idat_stream(png), 4 * 25);
  // Byte 0 is the row's filter type. The first pixel of the first row has no neighbours, so no
  // filter changes it and the raw bytes can be compared. The swapped indices assume a
  // little-endian host.
  EXPECT_EQ(rows[1], deep.pixels()[1]);
  EXPECT_EQ(rows[2], deep.pixels()[0]);

  EXPECT_EQ(fmt_image_error(encode_image(image_of(1, 1, L::Rgb, S::U8), ImageFormat::Tiff, {}).error()),
            "Tiff: encoding is not available in this build");
  EXPECT_EQ(fmt_image_error(encode_image(image_of(1, 1, L::Rgb, S::U8), ImageFormat::Pcx, {}).error()),
            "Pcx: encoding is not available in this build");
  // A width of 70000 does not fit 16 bits, but PNG has 32-bit dimensions and the encoder must take
  // it.
  EXPECT_TRUE(encode_image(image_of(70000, 10, L::Gray, S::U8), ImageFormat::Png, {}).has_value());
}

}  // namespace
