/*
 * Checks the GIF, BMP, ICO, TGA, QOI and Radiance HDR decoders in two ways. In the first,
 * command-line tools turn a sample picture into a file, the decoder reads it, and its pixels are
 * compared with what a reference tool reads from the same format. In the second, the file is put
 * together byte by byte, so the expected pixels, notes or error text follow from the bytes
 * written. The last test also uses the size probe, which reaches the GIF expansion guard without
 * decoding pixels.
 */
#include "image-codecs/convert_image.hpp"
#include "image-codecs/probe_image_size.hpp"

#include "codec_test_support.hpp"

#include <filesystem>

#include <zlib.h>

namespace {

using namespace codec_test;

// Brings a decoded image to 8-bit samples in the layout of the reference, so that the two rasters
// can be compared byte by byte.
Bytes as(const DecodedImage& image, L layout) { return pixels(convert_image(image, layout, S::U8)); }

// Decodes `file` and compares it with the reference Netpbm output of `reference`.
void expect_like(ImageFormat format, const Bytes& file, const std::string& reference, const std::string& name,
                 int tolerance = 0) {
  const auto image = decode(format, file);
  // A failed ASSERT here returns from this helper only; the calling test goes on to its next
  // statement.
  ASSERT_TRUE(image) << name << ": " << outcome(image);
  const auto ref = image_test::parse_netpbm(run(reference));
  ASSERT_TRUE(ref) << name;
  ASSERT_EQ(image->width(), ref->width) << name;
  ASSERT_EQ(image->height(), ref->height) << name;
  // The reference decides the layout of the comparison. With a three-channel reference such as a
  // PPM, alpha takes no part in it; a PAM of depth 4 is needed to check opacity.
  const L layout = ref->depth == 4 ? L::Rgba : ref->depth == 3 ? L::Rgb : ref->depth == 2 ? L::GrayA : L::Gray;
  EXPECT_LE(max_difference(as(*image, layout), ref->raster), tolerance) << name;
}

TEST(Gif, FirstFrameOverTheScreen) {
  REQUIRE_TOOLS("convert", "pnmquant", "pamtogif", "giftopnm");
  const Rose rose;
  const Bytes gif = run(fmt::format("pnmquant 256 {} 2>/dev/null | pamtogif 2>/dev/null", q(rose.ppm)));
  // The reference command runs the whole pipeline again and adds giftopnm, so the match relies on
  // pnmquant and pamtogif giving the same picture both times.
  expect_like(ImageFormat::Gif, gif, fmt::format("pnmquant 256 {} 2>/dev/null | pamtogif 2>/dev/null | giftopnm", q(rose.ppm)),
              "pamtogif");
  // An animation of three frames, the second one interlaced: the first frame
  // and a note with the exact count; cut short, an inexact count.
  const auto anim = rose.file("anim.gif");
  run(fmt::format("convert -delay 5 {0} -interlace GIF \\( {0} -negate \\) \\( {0} -flip \\) -loop 0 {1}", q(rose.ppm), q(anim)));
  const Bytes file = image_test::read_file(anim);
  expect_like(ImageFormat::Gif, file, fmt::format("giftopnm -image=1 {}", q(anim)), "animation");
  const auto image = decode(ImageFormat::Gif, file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->layout(), L::Rgba);
  // Of the note's values, the first is 1 when the frame count is exact and the second is the count
  // itself, here 3.
  EXPECT_EQ(image->notes, (std::vector<FidelityNote>{{FidelityNoteKind::FirstFrameOnly, ImageFormat::Gif, {1, 3, 0, 0}}}));
  // Dropping the last 40 bytes loses the end of the file but leaves the start of the third frame,
  // so the count below stays 3 while the exactness value falls to 0.
  const Bytes cut(file.begin(), file.end() - 40);
  const auto partial = decode(ImageFormat::Gif, cut);
  ASSERT_TRUE(partial) << outcome(partial);
  ASSERT_EQ(partial->notes.size(), 1U);
  EXPECT_EQ(partial->notes[0].values[0], 0U);
  EXPECT_EQ(partial->notes[0].values[1], 3U);
  // A small frame on a larger screen: transparent black around it.
  const auto offset = rose.file("offset.gif");
  // Puts a 10 x 10 frame at column 5, row 4 of a 30 x 20 screen.
  run(fmt::format("convert {} -crop 10x10+0+0 +repage -page 30x20+5+4 {}", q(rose.ppm), q(offset)));
  const auto placed = decode(ImageFormat::Gif, image_test::read_file(offset));
  ASSERT_TRUE(placed) << outcome(placed);
  EXPECT_EQ(placed->width(), 30U);
  EXPECT_EQ(placed->height(), 20U);
  EXPECT_EQ(placed->pixels()[3], 0);
  // Alpha of the frame's own top left pixel: row 4, column 5 is pixel 4 * 30 + 5 = 125, and its
  // alpha is byte 125 * 4 + 3 = 503. Byte 3 above is the alpha of the screen's corner, outside the
  // frame.
  EXPECT_EQ(placed->pixels()[(4 * 30 + 5) * 4 + 3], 255);
  EXPECT_TRUE(placed->notes.empty());
}

TEST(Bmp, AgreesWithBmptopnmAndImageMagick) {
  REQUIRE_TOOLS("convert", "ppmtobmp", "bmptopnm", "pnmquant");
  const Rose rose;
  for (const int bpp : {1, 4, 8, 24}) {
    // The palette depths first need the colours reduced to what the index can address: 1 << bpp
    // gives 2, 16 and 256 colours for 1, 4 and 8 bits. 24 bits stores the colours directly and
    // skips that step.
    const std::string make =
        bpp == 24 ? fmt::format("ppmtobmp -bpp 24 {} 2>/dev/null", q(rose.ppm))
                  : fmt::format("pnmquant {} {} 2>/dev/null | ppmtobmp -bpp {} 2>/dev/null", 1 << bpp, q(rose.ppm), bpp);
    expect_like(ImageFormat::Bmp, run(make), make + " | bmptopnm 2>/dev/null", fmt::format("{} bits", bpp));
  }
  // ImageMagick's RLE8 (which bmptopnm refuses) and its 32-bit bitmap with
  // alpha, against its own reading.
  const auto rle = rose.file("rle.bmp");
  run(fmt::format("convert {} -colors 200 -type Palette -compress RLE BMP3:{}", q(rose.ppm), q(rle)));
  // With -alpha on the reference carries an alpha channel, so the opacity of the run-length
  // picture is compared as well.
  expect_like(ImageFormat::Bmp, image_test::read_file(rle), fmt::format("convert {} -alpha on PAM:-", q(rle)), "rle8");
  const auto bgra = rose.file("alpha.bmp");
  run(fmt::format("convert {} BMP:{}", q(rose.alpha), q(bgra)));
  expect_like(ImageFormat::Bmp, image_test::read_file(bgra), fmt::format("convert {} PAM:-", q(bgra)), "bitfields with alpha");
}

// A V5 bitmap of 2 x 2 RLE4 pixels with an embedded profile.
Bytes rle4_with_profile() {
  // Arbitrary bytes are enough, since the test only expects them back unchanged.
  const Bytes profile = image_test::bytes_of("not really an ICC profile");
  Bytes dib;
  le32(dib, 124);
  // Width 3 and height 2. The positive height means the bottom row is stored first, so the row
  // encoded last comes first in the expected pixels.
  le32(dib, 3);
  le32(dib, 2);
  le16(dib, 1);
  le16(dib, 4);
  le32(dib, 2);  // RLE4
  // Zero fill up to the colour space field at offset 56. It covers the count of colours used,
  // where 0 stands for the full 16-entry palette of a 4-bit bitmap.
  dib.resize(56, 0);
  le32(dib, 0x4D424544);  // 'MBED'
  dib.resize(112, 0);
  // Both offsets count from the start of the DIB header, not of the file: the pixels begin at 124
  // + 64 = 188.
  const std::uint32_t palette_at = 124, pixels_at = palette_at + 16 * 4;
  le32(dib, pixels_at + 16);  // the profile after the pixel data
  le32(dib, static_cast<std::uint32_t>(profile.size()));
  dib.resize(124, 0);
  // Entries are stored blue, green, red, zero. Index 5 is written as 15, 10, 5 and so decodes to
  // RGB 5, 10, 15.
  for (std::uint8_t i = 0; i < 16; ++i) dib.insert(dib.end(), {static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(i * 2), i, 0});
  // Bottom row: a run of 3 pixels alternating 1 and 2; then end of line;
  // top row: a delta of 1 (the first pixel stays clear), one literal 5.
  dib.insert(dib.end(), {3, 0x12, 0, 0, 0, 2, 1, 0, 1, 0x50, 0, 1});
  // The run-length data takes 12 bytes; padding it to 16 makes the profile start exactly at the
  // offset put in the header.
  dib.resize(pixels_at + 16, 0);
  dib.insert(dib.end(), profile.begin(), profile.end());
  Bytes file;
  text(file, "BM");
  le32(file, static_cast<std::uint32_t>(14 + dib.size()));
  le32(file, 0);
  // This offset counts from the start of the file and therefore includes the 14-byte file header,
  // unlike the profile offset inside the DIB.
  le32(file, 14 + pixels_at);
  file.insert(file.end(), dib.begin(), dib.end());
  return file;
}

TEST(Bmp, RunLengthFourAndEmbeddedProfile) {
  const auto image = decode(ImageFormat::Bmp, rle4_with_profile());
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->layout(), L::Rgba);
  EXPECT_EQ(pixels(*image), (Bytes{0, 0, 0, 0, 5, 10, 15, 255, 0, 0, 0, 0,  //
                                   1, 2, 3, 255, 2, 4, 6, 255, 1, 2, 3, 255}));
  ASSERT_TRUE(image->icc_profile);
  EXPECT_EQ(*image->icc_profile, image_test::bytes_of("not really an ICC profile"));
  Bytes cut = rle4_with_profile();
  // Keeps the file header, DIB header, palette and three bytes of run-length data: the first run
  // and half of the end-of-line escape.
  cut.resize(14 + 124 + 64 + 3);
  EXPECT_EQ(outcome(decode(ImageFormat::Bmp, cut)), "Bmp: malformed data: truncated run-length data");
}

TEST(Ico, LargestEntryThenDeepest) {
  REQUIRE_TOOLS("convert", "pamtowinicon", "winicontopam");
  const Rose rose;
  // netpbm's icon of one bitmap entry.
  const auto pam = rose.file("rose32.pam");
  // The exclamation mark forces exactly 32 x 32 instead of keeping the proportions of the 70 x 46
  // source.
  run(fmt::format("convert {} -resize 32x32! PAM:{}", q(rose.alpha), q(pam)));
  const auto ico = rose.file("rose.ico");
  run(fmt::format("pamtowinicon {} > {} 2>/dev/null", q(pam), q(ico)));
  expect_like(ImageFormat::Ico, image_test::read_file(ico), fmt::format("winicontopam {} 2>/dev/null", q(ico)), "pamtowinicon");
  // ImageMagick's icon of 16, 48 and a 256-pixel PNG entry: the PNG entry.
  const auto multi = rose.file("multi.ico");
  // Each clone is resized from the original, and -delete 0 then removes that original, leaving the
  // 16, 48 and 256-pixel pictures in this order. Index 2 in the reference command below picks the
  // last of them.
  run(fmt::format("convert {0} \\( -clone 0 -resize 16x16! \\) \\( -clone 0 -resize 48x48! \\) \\( -clone 0 -resize 256x256! \\) -delete 0 {1}",
                  q(rose.alpha), q(multi)));
  expect_like(ImageFormat::Ico, image_test::read_file(multi), fmt::format("winicontopam -image=2 {} 2>/dev/null", q(multi)),
              "256-pixel PNG entry");
}

TEST(Tga, BothRowOrdersWithAndWithoutRuns) {
  REQUIRE_TOOLS("convert");
  const Rose rose;
  const struct {
    const char* name;
    // Inserted into the command without quoting, so that the shell splits it into separate
    // arguments; an empty string adds none.
    std::string options;
    std::filesystem::path source;
  } cases[] = {{"true colour", "", rose.ppm},
               {"run-length", "-compress RLE", rose.ppm},
               {"with alpha, top-down", "-orient TopLeft", rose.alpha},
               {"colour-mapped run-length", "-type Palette -compress RLE", rose.ppm},
               {"gray", "-type Grayscale", rose.ppm}};
  for (const auto& c : cases) {
    const auto tga = rose.file("t.tga");
    run(fmt::format("convert {} {} {}", q(c.source), c.options, q(tga)));
    // ImageMagick keeps the stored row order and records the origin as an
    // orientation, which -auto-orient applies.
    expect_like(ImageFormat::Tga, image_test::read_file(tga), fmt::format("convert {} -auto-orient PAM:-", q(tga)), c.name);
  }
}

// qoijs installed from the committed lock into the build folder.
std::optional<std::filesystem::path> qoijs() {
  const std::filesystem::path dir = std::filesystem::path(TOLVANESK_BIN_DIR).parent_path() / "qoijs";
  // An installed package ends the work here, so npm runs only when the build folder does not have
  // it yet.
  if (std::filesystem::exists(dir / "node_modules/qoijs/package.json")) return dir;
  std::filesystem::create_directories(dir);
  const std::filesystem::path lock = std::filesystem::path(TOLVANESK_SOURCE_DIR) / "libs/image-codecs/tests/qoijs";
  for (const char* f : {"package.json", "package-lock.json"}) {
    // Overwriting lets a later run try again after an installation that failed once these copies
    // were in place.
    std::filesystem::copy_file(lock / f, dir / f, std::filesystem::copy_options::overwrite_existing);
  }
  // npm ci installs exactly what the lock file lists and needs package.json beside it, hence the
  // two copies above.
  const auto r = base_testing::run_command(fmt::format("cd {} && npm ci --no-audit --no-fund --silent", q(dir)), 300,
                                           base_testing::ErrorOutput::merged);
  if (r.status != 0) return std::nullopt;
  return dir;
}

TEST(Qoi, AgreesWithQoijs) {
  REQUIRE_TOOLS("convert", "node", "npm");
  const auto dir = qoijs();
  // Has to come before the loop, which dereferences `dir` to build the node command.
  TOLVANESK_REQUIRE(dir.has_value(), "qoijs, installed from its lock");
  const Rose rose;
  const auto script = rose.file("qoi.js");
  // The script converts one file to another in either direction. Decoding passes the byte offset
  // and length because a Node buffer can be a view into a larger ArrayBuffer. The size and channel
  // arguments matter for encoding only.
  image_test::write_file(script, image_test::bytes_of(R"(
const QOI = require('qoijs'); const fs = require('fs');
const [mode, input, output, w, h, channels] = process.argv.slice(2);
const data = fs.readFileSync(input);
if (mode === 'encode') {
  fs.writeFileSync(output, Buffer.from(QOI.encode(new Uint8Array(data), {width: +w, height: +h, channels: +channels, colorspace: 0})));
} else {
  fs.writeFileSync(output, Buffer.from(QOI.decode(data.buffer, data.byteOffset, data.byteLength).data));
}
)"));
  for (const int channels : {3, 4}) {
    const auto raw = rose.file("rose.raw");
    run(fmt::format("convert {} -depth 8 {}:{}", q(rose.alpha), channels == 4 ? "RGBA" : "RGB", q(raw)));
    const auto qoi = rose.file("rose.qoi"), decoded = rose.file("decoded.raw");
    const std::string node = fmt::format("cd {} && NODE_PATH={} node {}", q(*dir), q(*dir / "node_modules"), q(script));
    // Raw samples carry no header, so the size of the picture, 70 x 46, and its channel count must
    // be given here.
    run(fmt::format("{} encode {} {} 70 46 {}", node, q(raw), q(qoi), channels));
    run(fmt::format("{} decode {} {}", node, q(qoi), q(decoded)));
    const auto image = decode(ImageFormat::Qoi, image_test::read_file(qoi));
    ASSERT_TRUE(image) << outcome(image);
    EXPECT_EQ(image->layout(), channels == 4 ? L::Rgba : L::Rgb);
    // Both sides start from the same QOI file, so this compares two decoders and does not depend
    // on how the encoder chose its operations.
    EXPECT_EQ(pixels(*image), image_test::read_file(decoded)) << channels;
  }
  // A complete 14-byte header for a 2 x 1 picture with no pixel data after it, so the channel
  // count must be rejected before any pixels are read.
  Bytes header = image_test::bytes_of("qoif");
  be32(header, 2);
  be32(header, 1);
  header.insert(header.end(), {5, 0});
  EXPECT_EQ(outcome(decode(ImageFormat::Qoi, header)), "Qoi: malformed data: invalid channel count 5");
}

TEST(Hdr, RunLengthAndFlatScanLines) {
  // Two rows of 8 pixels: the first run-length coded, the second flat with a
  // repeat marker.
  std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n\n-Y 2 +X 8\n";
  Bytes b = image_test::bytes_of(file);
  // The bytes 2, 2 mark a run-length coded scan line and 0, 8 give its width. The four channels
  // follow one after another; a count above 128 is a run of count - 128, a smaller one introduces
  // literals.
  b.insert(b.end(), {2, 2, 0, 8});
  b.insert(b.end(), {128 + 8, 128});                       // R: run of 8 x 128
  b.insert(b.end(), {8, 0, 16, 32, 64, 128, 255, 1, 2});   // G: 8 literals
  b.insert(b.end(), {128 + 8, 0});                         // B: run of 8 x 0
  b.insert(b.end(), {128 + 8, 129});                       // E: run of 8 x 129
  b.insert(b.end(), {64, 64, 64, 130, 1, 1, 1, 7});        // flat: one pixel, then 7 repeats
  const auto image = decode(ImageFormat::Hdr, b);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->layout(), L::Rgb);
  EXPECT_EQ(image->sample_type(), S::F32);
  const auto v = floats(*image);
  // 2 rows of 8 pixels with 3 samples each. The expected values also show that the header's
  // EXPOSURE=2 does not scale the samples.
  ASSERT_EQ(v.size(), 48U);
  // 129 - 136 = -7: v / 128; 130: v / 64.
  EXPECT_EQ(v[0], 1.0F);
  EXPECT_EQ(v[1], 0.0F);
  // Sample index is pixel * 3 + channel: v[4] is the green of pixel 1, and v[16] and v[19] the
  // greens of pixels 5 and 6. v[24] begins the second row and v[45] is the red of its last pixel,
  // which the repeat marker must reach.
  EXPECT_EQ(v[4], 16.0F / 128);
  EXPECT_EQ(v[16], 255.0F / 128);
  EXPECT_EQ(v[19], 1.0F / 128);
  EXPECT_EQ(v[24], 1.0F);
  EXPECT_EQ(v[45], 1.0F);
  // This file and the next end right after their headers, so the unsupported feature has to be
  // reported before missing pixels are.
  EXPECT_EQ(outcome(decode(ImageFormat::Hdr, image_test::bytes_of("#?RADIANCE\n\n+Y 2 +X 8\n"))),
            "Hdr: image orientation +Y +X");
  EXPECT_EQ(outcome(decode(ImageFormat::Hdr, image_test::bytes_of("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n"))),
            "Hdr: pixel format 32-bit_rle_xyze");
}

TEST(GeneralCodec, GuardsBeforeTheLibrarySeesTheFile) {
  // An icon whose PNG entry carries an iCCP chunk inflating to 20,000,000
  // bytes; two directory entries share it and it is measured once.
  Bytes profile_stream(20000000, 'x');
  uLongf zsize = compressBound(static_cast<uLong>(profile_stream.size()));
  Bytes z(zsize);
  // `zsize` goes in as the capacity of the buffer and comes back as the length written, which is
  // why the buffer is shrunk to it afterwards.
  ASSERT_EQ(compress(z.data(), &zsize, profile_stream.data(), static_cast<uLong>(profile_stream.size())), Z_OK);
  z.resize(zsize);
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Appends one PNG chunk: big-endian length, type, data and checksum. The checksum is just zero,
  // so the test needs the limit to be reported ahead of any checksum error.
  auto chunk = [&](std::string_view type, const Bytes& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    text(png, type);
    png.insert(png.end(), data.begin(), data.end());
    be32(png, 0);
  };
  chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
  Bytes iccp = image_test::bytes_of("p");
  // The first zero ends the profile name "p", the second selects deflate as the compression
  // method.
  iccp.insert(iccp.end(), {0, 0});
  iccp.insert(iccp.end(), z.begin(), z.end());
  chunk("iCCP", iccp);
  chunk("IEND", {});
  Bytes ico = {0, 0, 1, 0, 2, 0};
  for (int i = 0; i < 2; ++i) {
    ico.insert(ico.end(), {1, 1, 0, 0, 1, 0, 32, 0});
    le32(ico, static_cast<std::uint32_t>(png.size()));
    // Both 16-byte entries give the same offset, 6 + 2 * 16 = 38, just behind the directory, and
    // so share one PNG.
    le32(ico, 6 + 32);
  }
  ico.insert(ico.end(), png.begin(), png.end());
  EXPECT_EQ(outcome(decode(ImageFormat::Ico, ico)), "limit exceeded: an icon's embedded colour profile inflates past 16707345 bytes");
  // A GIF whose screen is far larger than its first frame passes the
  // expansion guard; one whose frame is as large fails it.
  auto gif = [](std::uint16_t screen, std::uint16_t frame) {
    const std::string_view magic = "GIF89a";
    Bytes g;
    g.reserve(64);  // room for the whole file: the appends below never reallocate
    g.insert(g.end(), magic.begin(), magic.end());
    le16(g, screen);
    le16(g, screen);
    // 0x80 announces a global palette of two colours, black and white here; the comma starts the
    // image descriptor.
    g.insert(g.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
    le32(g, 0);
    le16(g, frame);
    le16(g, frame);
    // The compressed pixel data is two bytes long whatever size the frame claims, so the file
    // length stays at 35 bytes.
    g.insert(g.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
    return g;
  };
  // (Through the size probe, which runs the guard without decoding pixels.)
  const auto huge_screen = probe_image_size(gif(8192, 1));
  ASSERT_TRUE(huge_screen) << fmt_image_error(huge_screen.error());
  // The probe reports the size of the screen, not that of the 1 x 1 frame.
  EXPECT_EQ(*huge_screen, (ImageSize{8192, 8192}));
  // 2048 * 2048 pixels at 4 bytes each make the 16777216 bytes named in the message.
  const Bytes big_frame = gif(2048, 2048);
  const auto refused = probe_image_size(big_frame);
  ASSERT_FALSE(refused);
  EXPECT_EQ(fmt_image_error(refused.error()),
            fmt::format("limit exceeded: a {} byte file cannot hold 16777216 bytes of image data", big_frame.size()));
}

}  // namespace
