/*
 * Decodes PNG files from three sources: external tools, the project's own encoder, and chunks
 * assembled by hand. Decoded pixels are compared with pngtopam's output, and metadata, notes and
 * error messages with exact expected values. For the handmade cases a small valid file is encoded
 * first, then with_chunks splices in pieces built by chunk and the text_data, ztxt_data and
 * itxt_data helpers, or single bytes are changed. Limits are passed for each decode, so a case
 * that tightens them does not touch the others.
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

std::expected<DecodedImage, ImageError> decode_png(const Bytes& file,
                                                   const DecodeLimits& limits = image_test::generous_limits()) {
  return decode_image(ImageFormat::Png, file, limits);
}

void put32(Bytes& out, std::uint32_t v) {
  // The counter is signed because the loop ends when it falls to -8; an unsigned one would wrap
  // and never stop.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Gives a complete chunk with a valid CRC, so a test that wants a damaged one has to alter the
// bytes afterwards. The type must be four characters, as the CRC call counts on that.
Bytes chunk(std::string_view type, const Bytes& data) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // The CRC covers type and data but not the length, hence the start at offset 4. It has to be
  // taken before the CRC itself is appended.
  uLong crc = crc32(0, out.data() + 4, static_cast<uInt>(4 + data.size()));
  put32(out, static_cast<std::uint32_t>(crc));
  return out;
}

// The file with chunks put right after IHDR (or, `before_end`, before IEND).
Bytes with_chunks(Bytes png, const std::vector<Bytes>& chunks, bool before_end = false) {
  // The signature is 8 bytes and IHDR 25: 13 of data and 12 of framing. An IEND is 12 bytes, which
  // gives the other position.
  std::size_t at = 8 + 25;
  if (before_end) at = png.size() - 12;
  // Each piece goes in at the same offset and pushes the earlier ones back, so walking the list in
  // reverse leaves the chunks in the order given.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), it->begin(), it->end());
  return png;
}

Bytes text_data(std::string_view keyword, std::string_view text) {
  Bytes d(keyword.begin(), keyword.end());
  d.push_back(0);
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

Bytes ztxt_data(std::string_view keyword, const Bytes& text) {
  Bytes d(keyword.begin(), keyword.end());
  // The first zero ends the keyword, the second is the compression method, deflate.
  d.insert(d.end(), {0, 0});
  // compressBound gives the worst case for the buffer; compress then sets size to the real length,
  // and only that much is copied.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes z(size);
  compress(z.data(), &size, text.data(), static_cast<uLong>(text.size()));
  d.insert(d.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return d;
}

Bytes itxt_data(std::string_view keyword, std::string_view text) {
  Bytes d(keyword.begin(), keyword.end());
  // Ends the keyword, marks the text as uncompressed with method 0, and leaves the language tag
  // and translated keyword empty.
  d.insert(d.end(), {0, 0, 0, 0, 0});
  d.insert(d.end(), text.begin(), text.end());
  return d;
}

DecodedImage rgb_image(std::uint32_t w, std::uint32_t h) {
  Bytes px(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 5));
  return image_test::make_image(w, h, L::Rgb, S::U8, px);
}

Bytes encode(const DecodedImage& image, EncodeOptions options = {}) {
  auto out = encode_image(image, ImageFormat::Png, options);
  EXPECT_TRUE(out.has_value()) << fmt_image_error(out.error());
  return out ? *out : Bytes{};
}

// Brings images to one common form, so that two files can be compared by colour even if they were
// stored in different layouts.
Bytes rgb8(const DecodedImage& image) {
  const DecodedImage rgb = convert_image(image, L::Rgb, S::U8);
  return Bytes(rgb.pixels().begin(), rgb.pixels().end());
}

// PNG files of ImageMagick and netpbm decode to what pngtopam gives.
TEST(PngDecode, EqualsPngtopam) {
  REQUIRE_TOOLS("convert", "pngtopam", "pamdepth", "pnmtopng");
  base_testing::TempDir dir;
  // The make string is placed directly before the quoted output path, so it has to end in a format
  // prefix such as "PNG24:".
  struct Fixture {
    const char* name;
    const char* make;  // the convert arguments after "rose:"
    // Adds -alphapam to the pngtopam call, without which the reference would have no alpha channel
    // to compare.
    bool alpha;
    int depth;         // of gray files below 8 bits, for pamdepth
  };
  const Fixture fixtures[] = {
      {"png8", "PNG8:", false, 0},
      {"png8t", "-fuzz 5% -transparent 'srgb(48,47,45)' PNG8:", true, 0},
      {"png24", "PNG24:", false, 0},
      {"png32", "-alpha set -fill none -draw 'rectangle 0,0 20,20' PNG32:", true, 0},
      {"png48", "PNG48:", false, 0},
      {"png64", "-alpha set -fill none -draw 'rectangle 0,0 20,20' PNG64:", true, 0},
      {"interlaced", "-interlace PNG PNG24:", false, 0},
      {"interlaced64", "-interlace PNG -alpha set -fill none -draw 'rectangle 0,0 20,20' PNG64:", true, 0},
      {"gray1", "-colorspace gray -depth 1 -define png:bit-depth=1 -define png:color-type=0 PNG:", false, 1},
      {"gray2", "-colorspace gray -depth 2 -define png:bit-depth=2 -define png:color-type=0 PNG:", false, 2},
      {"gray4", "-colorspace gray -depth 4 -define png:bit-depth=4 -define png:color-type=0 PNG:", false, 4},
      {"gray8", "-colorspace gray -depth 8 -define png:bit-depth=8 -define png:color-type=0 PNG:", false, 0},
      {"gray16", "-colorspace gray -depth 16 -define png:bit-depth=16 -define png:color-type=0 PNG:", false, 0},
      {"graya", "-colorspace gray -alpha set -fill none -draw 'rectangle 0,0 9,9' -define png:color-type=4 PNG:",
       true, 0},
  };
  std::string make;
  for (const Fixture& f : fixtures) {
    const auto png = dir / (std::string(f.name) + ".png");
    const auto pam = dir / (std::string(f.name) + ".pam");
    make += std::string("convert rose: ") + f.make + q(png) + " && ";
    // Gray below 8 bits decodes to 8-bit samples, while pngtopam keeps the small maxval. Scaling
    // the reference to 255 makes the rasters comparable: the 1 of a 1-bit file becomes 255. The
    // depth only matters here as zero or not zero.
    make += std::string("pngtopam ") + (f.alpha ? "-alphapam " : "") + q(png) +
            (f.depth != 0 ? " | pamdepth 255" : "") + " > " + q(pam) + " && ";
  }
  run(make + "true");
  int compared = 0;
  for (const Fixture& f : fixtures) {
    const auto image = decode_png(image_test::read_file(dir / (std::string(f.name) + ".png")));
    ASSERT_TRUE(image.has_value()) << f.name << ": " << fmt_image_error(image.error());
    const auto reference = image_test::parse_netpbm(image_test::read_file(dir / (std::string(f.name) + ".pam")));
    ASSERT_TRUE(reference.has_value()) << f.name;
    // ImageMagick's built-in "rose:" picture is 70 x 46.
    EXPECT_EQ(image->width(), 70U);
    EXPECT_EQ(image->height(), 46U);
    EXPECT_EQ(channel_count(image->layout()), reference->depth) << f.name;
    // 16-bit files must stay 16-bit, and the others must not be widened.
    EXPECT_EQ(image->sample_type() == S::U16, reference->maxval == 65535) << f.name;
    EXPECT_EQ(image_test::big_endian_pixels(*image), reference->raster) << f.name;
    ++compared;
  }
  EXPECT_EQ(compared, 14);
}

TEST(PngDecode, TextChunksOfPnmtopngAndExiftoolMetadata) {
  REQUIRE_TOOLS("convert", "pnmtopng", "exiftool");
  base_testing::TempDir dir;
  // The accented letter is one Latin-1 byte, as tEXt and zTXt require. The decoder is expected to
  // return it as the two UTF-8 bytes in the list below.
  image_test::write_file(dir / "text", image_test::bytes_of("Title rose\nComment caf\xe9 au lait\n"));
  run("convert rose: " + q(dir / "rose.ppm") + " && pnmtopng -text " + q(dir / "text") + " " + q(dir / "rose.ppm") +
      " > " + q(dir / "t.png") + " && pnmtopng -ztxt " + q(dir / "text") + " " + q(dir / "rose.ppm") + " > " +
      q(dir / "z.png"));
  const std::vector<std::pair<std::string, std::string>> expected = {{"Title", "rose"},
                                                                     {"Comment", "caf\xc3\xa9 au lait"}};
  // The same text, stored plain in one file and compressed in the other, must give equal
  // properties in the same order.
  for (const char* name : {"t.png", "z.png"}) {
    const auto image = decode_png(image_test::read_file(dir / name));
    ASSERT_TRUE(image.has_value()) << name;
    EXPECT_EQ(image->metadata.text_properties, expected) << name;
  }
  // Works on a copy of t.png, which has no pHYs, so the resolution can only come from the Exif
  // that is added here. The # makes exiftool take the orientation as the plain number 3.
  run("cp " + q(dir / "t.png") + " " + q(dir / "x.png") +
      " && exiftool -q -overwrite_original -XMP-dc:Title=rose -EXIF:Orientation#=3 -EXIF:XResolution=300 "
      "-EXIF:YResolution=300 -EXIF:ResolutionUnit=inches " + q(dir / "x.png"));
  const auto image = decode_png(image_test::read_file(dir / "x.png"), [] {
    auto limits = image_test::generous_limits();
    // The test reads the orientation back from the Exif block, so it asks the decoder to keep it.
    limits.keep_orientation = true;
    return limits;
  }());
  ASSERT_TRUE(image.has_value()) << fmt_image_error(image.error());
  ASSERT_TRUE(image->metadata.exif.has_value());
  EXPECT_EQ(exif_orientation(*image->metadata.exif), 3);
  ASSERT_TRUE(image->metadata.xmp.has_value());
  EXPECT_NE(image->metadata.xmp->find("rose"), std::string::npos);
  // The resolution comes from Exif when the file has no pHYs.
  EXPECT_EQ(image->metadata.resolution, Resolution::dpi(300, 300));
  EXPECT_EQ(image->metadata.text_properties, expected);
}

TEST(PngDecode, AnimatedFilesGiveTheirFirstFrameAndANote) {
  REQUIRE_TOOLS("convert", "apngasm");
  base_testing::TempDir dir;
  std::string make;
  for (int i = 1; i <= 4; ++i) {
    // Each frame gets a wider and brighter bar, so that showing the wrong frame would change the
    // pixels.
    make += "convert rose: -fill 'rgb(" + std::to_string(i * 50) + ",0,0)' -draw 'rectangle 0,0 " +
            std::to_string(i * 10) + ",10' " + q(dir / ("frame" + std::to_string(i) + ".png")) + " && ";
  }
  // apngasm takes every numbered file after the first one it is given.
  run(make + "mkdir " + q(dir / "three") + " && cp " + q(dir / "frame1.png") + " " + q(dir / "frame2.png") + " " +
      q(dir / "frame3.png") + " " + q(dir / "three") + " && apngasm " + q(dir / "a3.png") + " " +
      q(dir / "three" / "frame1.png") + " > /dev/null && apngasm " + q(dir / "a4.png") + " " +
      q(dir / "frame1.png") + " -f > /dev/null");
  // a3.png is built in a directory holding only three frames, since frame4.png would otherwise be
  // picked up too; a4.png is built where all four lie. The note must report 1 frame out of that
  // count.
  const std::pair<const char*, std::uint32_t> cases[] = {{"a3.png", 3}, {"a4.png", 4}};
  const auto first = decode_png(image_test::read_file(dir / "frame1.png"));
  ASSERT_TRUE(first.has_value());
  for (const auto& [name, count] : cases) {
    const auto image = decode_png(image_test::read_file(dir / name));
    ASSERT_TRUE(image.has_value()) << name << ": " << fmt_image_error(image.error());
    ASSERT_EQ(image->notes.size(), 1U) << name;
    EXPECT_EQ(image->notes[0], (FidelityNote{FidelityNoteKind::FirstFrameOnly, ImageFormat::Png, {1, count, 0, 0}}));
    EXPECT_EQ(rgb8(*image), rgb8(*first)) << name;
  }
  EXPECT_TRUE(first->notes.empty());
}

TEST(PngDecode, DamageAndLimits) {
  const Bytes good = encode(rgb_image(40, 30), [] {
    EncodeOptions o;
    o.keep_metadata = true;
    return o;
  }());
  ASSERT_TRUE(decode_png(good).has_value());
  const std::size_t idat = 8 + 25;  // the first chunk after IHDR
  // Later offsets rely on IDAT directly following IHDR. This holds because the image carries no
  // metadata to write, and the check stops the test if that changes.
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(good.data() + idat + 4), 4), "IDAT");

  // Keeps half of what follows IHDR, so the compressed data breaks off partway and rows are
  // missing.
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(idat + 8 + (good.size() - idat) / 2));
  const auto cut_result = decode_png(cut);
  ASSERT_FALSE(cut_result.has_value());
  EXPECT_EQ(cut_result.error().kind, ImageErrorKind::Malformed);
  EXPECT_EQ(cut_result.error().format, ImageFormat::Png);

  // Only the 12 bytes of IEND are gone. The pixels are complete, so the decoder accepts the file.
  Bytes no_end(good.begin(), good.end() - 12);
  EXPECT_TRUE(decode_png(no_end).has_value());

  Bytes bad_crc = good;
  // Skips length and type and hits the tenth byte on in the compressed data. Damage to image data
  // fails the decode, unlike the damaged text below.
  bad_crc[idat + 8 + 10] ^= 0x55;
  EXPECT_FALSE(decode_png(bad_crc).has_value());

  // A text chunk with a wrong CRC is left out; the image decodes.
  Bytes texts = with_chunks(good, {chunk("tEXt", text_data("Good", "yes")), chunk("tEXt", text_data("Bad", "no"))});
  // Start of the second text chunk: signature and IHDR, then the first chunk with 12 bytes of
  // framing and the 8 of "Good", a zero and "yes". The flip one line down turns the "a" of "Bad"
  // into another character without updating the CRC.
  const std::size_t bad_text = 8 + 25 + 12 + 8;
  texts[bad_text + 8 + 1] ^= 1;
  const auto damaged = decode_png(texts);
  ASSERT_TRUE(damaged.has_value());
  EXPECT_EQ(damaged->metadata.text_properties,
            (std::vector<std::pair<std::string, std::string>>{{"Good", "yes"}}));

  // An IHDR that declares far more than the file holds.
  Bytes huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put32(ihdr, 60000);
  put32(ihdr, 60000);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  const Bytes h = chunk("IHDR", ihdr);
  huge.insert(huge.end(), h.begin(), h.end());
  const Bytes idat_chunk = chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
  huge.insert(huge.end(), idat_chunk.begin(), idat_chunk.end());
  DecodeLimits roomy = image_test::generous_limits();
  // 60000 x 60000 is 3.6 billion pixels. The pixel limit is raised well above that so the decode
  // gets as far as comparing the 10800000000 bytes needed, at 3 per pixel, with the tiny file.
  roomy.max_pixels = std::uint64_t{1} << 40;
  const auto refused = decode_png(huge, roomy);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(fmt_image_error(refused.error()),
            fmt::format("limit exceeded: a {} byte file cannot hold 10800000000 bytes of image data", huge.size()));

  DecodeLimits tight = image_test::generous_limits();
  // 40 x 30 pixels of 3 bytes need 3600. The limits are reset before the next case so that it
  // fails on the width alone.
  tight.max_alloc = 3000;
  EXPECT_EQ(fmt_image_error(decode_png(good, tight).error()), "limit exceeded: 3600 bytes exceed max_alloc 3000");
  tight = image_test::generous_limits();
  tight.max_width = 39;
  EXPECT_EQ(fmt_image_error(decode_png(good, tight).error()), "limit exceeded: dimensions 40x30 exceed max 39x65535");
}

TEST(PngDecode, TextPhysicalAndBudget) {
  // Encoded without metadata, so that the chunks spliced in below are the sole source of text and
  // resolution.
  const Bytes base = encode(rgb_image(8, 8), [] {
    EncodeOptions o;
    o.keep_metadata = false;
    return o;
  }());
  auto phys = [](std::uint32_t x, std::uint32_t y, std::uint8_t unit) {
    Bytes d;
    put32(d, x);
    put32(d, y);
    d.push_back(unit);
    return chunk("pHYs", d);
  };
  // 2835 per metre is 72.009 dpi and is expected as exactly 72, but 3000 gives 76.2 and must not
  // be rounded to a whole number.
  EXPECT_EQ(decode_png(with_chunks(base, {phys(2835, 2835, 1)}))->metadata.resolution, Resolution::dpi(72, 72));
  const Resolution r76 = decode_png(with_chunks(base, {phys(3000, 3000, 1)}))->metadata.resolution;
  EXPECT_FLOAT_EQ(r76.x, static_cast<float>(3000 * static_cast<double>(0.0254F)));
  // Unit 0 states only the pixels' aspect ratio, so no resolution may be reported.
  EXPECT_FALSE(decode_png(with_chunks(base, {phys(2835, 2835, 0)}))->metadata.resolution.present());

  // PNG keywords are limited to 79 bytes; at 80 the chunk is dropped and the image still decodes.
  const std::string keyword80(80, 'k');
  const auto texts = decode_png(with_chunks(
      base, {chunk("iTXt", itxt_data("XML:com.adobe.xmp", "<first/>")), chunk("tEXt", text_data(keyword80, "x")),
             chunk("zTXt", ztxt_data("Zipped", image_test::bytes_of("inflated"))),
             chunk("iTXt", itxt_data("Greek", "\xce\xa9")), chunk("iTXt", itxt_data("Broken", "\xff")),
             chunk("tEXt", text_data("Plain", "text"))},
      true));
  ASSERT_TRUE(texts.has_value());
  // The chunks stand after the image data and must still be read. The result is grouped as tEXt,
  // zTXt, iTXt and not in file order. "Broken" is missing because its text is not valid UTF-8, and
  // the XMP packet goes to its own field.
  EXPECT_EQ(texts->metadata.text_properties, (std::vector<std::pair<std::string, std::string>>{
                                                 {"Plain", "text"}, {"Zipped", "inflated"}, {"Greek", "\xce\xa9"}}));
  EXPECT_EQ(texts->metadata.xmp, "<first/>");
  const auto replaced = decode_png(with_chunks(
      base, {chunk("iTXt", itxt_data("XML:com.adobe.xmp", "<first/>")), chunk("tEXt", text_data("XML:com.adobe.xmp", "<second/>"))}));
  // A tEXt chunk with the XMP keyword counts as XMP too. Here the later packet replaces the
  // earlier one, and neither appears among the text properties.
  EXPECT_EQ(replaced->metadata.xmp, "<second/>");
  EXPECT_TRUE(replaced->metadata.text_properties.empty());

  // Decoded text beyond max_alloc ends the decode; a small zTXt can hold a lot.
  DecodeLimits limits = image_test::generous_limits();
  limits.max_alloc = 20000;
  const Bytes bomb = with_chunks(base, {chunk("zTXt", ztxt_data("Bomb", Bytes(30000, 'a')))});
  // 30000 equal bytes shrink to so little that the file stays below 1000 bytes, so only the
  // inflated size can trip the limit of 20000. The 19000 bytes in the last check stay under it.
  EXPECT_LT(bomb.size(), 1000U);
  EXPECT_EQ(fmt_image_error(decode_png(bomb, limits).error()),
            "limit exceeded: PNG decoded text metadata exceeds max_alloc");
  EXPECT_TRUE(decode_png(with_chunks(base, {chunk("zTXt", ztxt_data("Fits", Bytes(19000, 'a')))}), limits).has_value());
}

}  // namespace
