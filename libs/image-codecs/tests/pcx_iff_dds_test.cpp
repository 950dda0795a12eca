/*
 * Tests the PCX, IFF and DDS decoders in two ways each. One test per format compares decoded
 * pixels with what an external tool makes of the same input; the other builds tiny files byte by
 * byte and checks exact pixels and exact refusal messages. The builders pcx(), form() with bmhd(),
 * and dds() write the headers, and the tests append pixel data or patch single fields afterwards.
 * Since the messages are compared as whole strings, the refusal tables also fix which check has to
 * fire first.
 */
#include "image-codecs/convert_image.hpp"

#include "codec_test_support.hpp"

namespace {

using namespace codec_test;

// Brings a decoded image to the three 8-bit channels of a PPM raster, so that one with alpha can
// be compared too.
Bytes rgb_of(const DecodedImage& image) { return pixels(convert_image(image, L::Rgb, S::U8)); }

TEST(Pcx, AgreesWithPcxtoppm) {
  REQUIRE_TOOLS("convert", "ppmtopcx", "pcxtoppm", "pnmquant");
  const Rose rose;
  const char* makes[] = {"ppmtopcx -24bit", "pnmquant 256 | ppmtopcx -8bit", "pnmquant 16 | ppmtopcx -planes 4"};
  for (const char* make : makes) {
    const std::string cmd = fmt::format("{} < {} 2>/dev/null", make, q(rose.ppm));
    const std::string piped = std::string(make).find('|') != std::string::npos
                                  ? fmt::format("{} < {} 2>/dev/null", std::string(make).replace(std::string(make).find('|'), 1, "2>/dev/null |"), q(rose.ppm))
                                  : cmd;
    const Bytes file = run(piped);
    const auto image = decode(ImageFormat::Pcx, file);
    ASSERT_TRUE(image) << make << ": " << outcome(image);
    // The same command runs again with pcxtoppm at its end. The rasters must agree byte for byte;
    // no tolerance is given.
    const auto reference = image_test::parse_netpbm(run(piped + " | pcxtoppm"));
    ASSERT_TRUE(reference) << make;
    EXPECT_EQ(pixels(*image), reference->raster) << make;
    EXPECT_EQ(image->width(), 70U);
  }
}

// A PCX header: bits, planes, window and bytes per line; the header palette
// entry i is (i, 2i, 3i).
Bytes pcx(std::uint8_t bits, std::uint8_t planes, std::uint16_t w, std::uint16_t h, std::uint16_t line,
          std::uint16_t hdpi = 0, std::uint16_t vdpi = 0) {
  // The header is 128 bytes, and what is not set below stays zero, including the window's left and
  // top edge and the palette info at offset 68. Tests append the encoded pixels with join().
  Bytes b(128, 0);
  b[0] = 10;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  b[65] = planes;
  // PCX stores its 16-bit fields with the low byte first.
  auto put = [&](std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  // The window holds the last column and row, not the size, hence the minus one. A width of 0
  // wraps to 65535 and so declares 65536 pixels, which a test below uses.
  put(8, static_cast<std::uint16_t>(w - 1));
  put(10, static_cast<std::uint16_t>(h - 1));
  put(12, hdpi);
  put(14, vdpi);
  put(66, line);
  for (int i = 0; i < 16; ++i) {
    b[16 + 3 * i] = static_cast<std::uint8_t>(i);
    b[17 + 3 * i] = static_cast<std::uint8_t>(2 * i);
    b[18 + 3 * i] = static_cast<std::uint8_t>(3 * i);
  }
  return b;
}

TEST(Pcx, PlanesRunsAndRefusals) {
  // 1 bit x 4 planes: plane 0 is the lowest bit of the index.
  auto four = decode(ImageFormat::Pcx, join(pcx(1, 4, 2, 1, 1), {0x80, 0x40, 0x00, 0xC1, 0xC0}));
  ASSERT_TRUE(four) << outcome(four);
  EXPECT_EQ(pixels(*four), (Bytes{9, 18, 27, 10, 20, 30}));
  // The two short files fail at different points. Seven bytes could still expand to the 12 that 2
  // x 2 x 3 needs, so that file is refused only when its data runs out; three bytes can never fill
  // 2000 rows of 3 bytes, as a run yields at most 63, so that one is refused by size alone.
  const struct {
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"a run of zero", join(pcx(8, 3, 1, 1, 1), {0xC0, 1, 1, 1}), "Pcx: malformed data: RLE packet crosses a scanline or has zero length"},
      {"a run past the scan line", join(pcx(8, 3, 1, 1, 1), {1, 0xC5, 2}), "Pcx: malformed data: RLE packet crosses a scanline or has zero length"},
      {"a run without its value", join(pcx(8, 3, 1, 1, 1), {0xC2, 9, 0xC1}), "Pcx: malformed data: truncated RLE packet"},
      {"data that stops", join(pcx(8, 3, 2, 2, 2), {1, 2, 3, 4, 5, 6, 7}), "Pcx: malformed data: truncated pixel RLE"},
      {"8-bit without a palette", join(pcx(8, 1, 1, 1, 1), {7}), "Pcx: malformed data: 8-bit indexed PCX has no 256-colour palette"},
      {"too short for the declared rows", join(pcx(8, 3, 1, 2000, 1), {1, 2, 3}), "Pcx: malformed data: PCX pixel data is too short for the declared image"},
      {"8 bits x 2 planes", pcx(8, 2, 1, 1, 1), "Pcx: malformed data: invalid PCX header or unsupported pixel layout"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::Pcx, r.file)), r.outcome) << r.name;
  // A window of 65536 pixels wraps the header test's 16-bit line check; the
  // plane row must still hold the whole width.
  const DecodeLimits wide{std::uint64_t{1} << 30, std::uint64_t{1} << 30, 100000, 100000, false};
  EXPECT_EQ(outcome(decode(ImageFormat::Pcx, join(pcx(8, 1, 0, 1, 1), Bytes(800, 0)), wide)),
            "Pcx: malformed data: invalid PCX header or unsupported pixel layout");
  // Palette info 2 means gray; a marker in a file shorter than 897 bytes is no palette.
  Bytes gray = join(pcx(8, 1, 2, 1, 2), {12, 100});
  gray[68] = 2;
  auto g = decode(ImageFormat::Pcx, gray);
  ASSERT_TRUE(g) << outcome(g);
  EXPECT_EQ(pixels(*g), (Bytes{12, 12, 12, 100, 100, 100}));
  // Resolution only when both dots-per-inch fields are set.
  const auto both = decode(ImageFormat::Pcx, join(pcx(8, 3, 1, 1, 1, 300, 300), {1, 2, 3}));
  const auto one = decode(ImageFormat::Pcx, join(pcx(8, 3, 1, 1, 1, 300, 0), {1, 2, 3}));
  ASSERT_TRUE(both && one);
  EXPECT_EQ(both->metadata.resolution, Resolution::dpi(300, 300));
  EXPECT_FALSE(one->metadata.resolution.present());
}

TEST(Iff, AgreesWithIlbmtoppm) {
  REQUIRE_TOOLS("convert", "ppmtoilbm", "ilbmtoppm", "pnmquant", "ppmtopgm", "pgmtopbm");
  const Rose rose;
  const auto sixteen = rose.file("rose16.ppm");
  run(fmt::format("pnmquant 16 {} > {} 2>/dev/null", q(rose.ppm), q(sixteen)));
  const auto mask = rose.file("mask.pbm");
  run(fmt::format("ppmtopgm {} | pgmtopbm -threshold > {}", q(rose.ppm), q(mask)));
  // These cover 24-bit pixels, indexed pixels with and without compression, and indexed pixels
  // with a mask plane.
  const std::string makes[] = {fmt::format("ppmtoilbm -24force {}", q(rose.ppm)),
                               fmt::format("ppmtoilbm -compress {}", q(sixteen)),
                               fmt::format("ppmtoilbm -nocompress {}", q(sixteen)),
                               fmt::format("ppmtoilbm -maskfile {} {}", q(mask), q(sixteen))};
  for (const std::string& make : makes) {
    const Bytes file = run(make + " 2>/dev/null");
    const auto image = decode(ImageFormat::Iff, file);
    ASSERT_TRUE(image) << make << ": " << outcome(image);
    const auto reference = image_test::parse_netpbm(run(make + " 2>/dev/null | ilbmtoppm 2>/dev/null"));
    ASSERT_TRUE(reference) << make;
    // Compared as RGB because the masked file decodes to RGBA, while the reference raster has no
    // alpha.
    EXPECT_EQ(rgb_of(*image), reference->raster) << make;
    const bool masked = make.find("-maskfile") != std::string::npos;
    EXPECT_EQ(image->layout(), masked ? L::Rgba : L::Rgb) << make;
    if (masked) {
      // The mask plane becomes alpha.
      std::size_t transparent = 0;
      for (std::size_t i = 3; i < image->pixels().size(); i += 4) transparent += image->pixels()[i] == 0 ? 1 : 0;
      // Some but not all of the 70 x 46 pixels must be clear; an alpha channel that is constant
      // would mean that the mask was not read.
      EXPECT_GT(transparent, 0U);
      EXPECT_LT(transparent, std::size_t{70} * 46);
    }
  }
}

// A FORM with the chunks given as (ID, data) pairs.
Bytes form(std::string_view type, std::initializer_list<std::pair<std::string_view, Bytes>> chunks) {
  // The FORM size counts the type and all chunks with their headers and padding, so the body is
  // built first and measured afterwards.
  Bytes body;
  text(body, type);
  for (const auto& [id, data] : chunks) {
    text(body, id);
    be32(body, static_cast<std::uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    // Chunks start at even offsets. The size written above stays the unpadded one: a one-byte
    // chunk says 1 but takes 8 + 2 bytes, and a reader has to skip the extra byte to find the next
    // ID.
    if (data.size() % 2 == 1) body.push_back(0);
  }
  Bytes out;
  text(out, "FORM");
  be32(out, static_cast<std::uint32_t>(body.size()));
  return join(out, body);
}

Bytes bmhd(std::uint16_t w, std::uint16_t h, std::uint8_t planes, std::uint8_t masking, std::uint8_t compression,
           std::uint16_t transparent = 0) {
  // Builds the 20-byte bitmap header, with the big-endian fields that IFF uses. The position, the
  // pad byte and the page size stay zero.
  Bytes b;
  be16(b, w);
  be16(b, h);
  be32(b, 0);
  b.push_back(planes);
  b.push_back(masking);
  b.push_back(compression);
  b.push_back(0);
  be16(b, transparent);
  b.insert(b.end(), {1, 1, 0, 0, 0, 0});
  return b;
}

TEST(Iff, PlanesMasksAndRefusals) {
  // 4 planes without CMAP: a gray ramp; two pixels of index 15 and 5.
  const Bytes ramp = form("ILBM", {{"BMHD", bmhd(2, 1, 4, 0, 0)}, {"BODY", {0xC0, 0, 0x80, 0, 0xC0, 0, 0x80, 0}}});
  auto image = decode(ImageFormat::Iff, ramp);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{255, 255, 255, 85, 85, 85}));
  // ByteRun1: -128 is skipped; masking 2 makes the transparent index clear;
  // an index beyond a short CMAP is black.
  const Bytes packed = form("ILBM", {{"BMHD", bmhd(2, 1, 1, 2, 1)}, {"CMAP", {10, 20, 30}}, {"BODY", {0x80, 0xFF, 0x40}}});
  image = decode(ImageFormat::Iff, packed);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{10, 20, 30, 0, 0, 0, 0, 255}));
  // An odd chunk is padded; the PBM chunky form.
  const Bytes pbm = form("PBM ", {{"BMHD", bmhd(3, 1, 8, 0, 0)}, {"ANNO", {'x'}}, {"CMAP", {1, 2, 3, 4, 5, 6}},
                                  {"BODY", {1, 0, 1, 0}}});
  image = decode(ImageFormat::Iff, pbm);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{4, 5, 6, 1, 2, 3, 4, 5, 6}));
  Bytes cut = form("ILBM", {{"BMHD", bmhd(2, 1, 1, 0, 0)}, {"BODY", {0, 0}}});
  cut[cut.size() - 3] = 0x99;  // the BODY's size: 153 bytes, past the end
  // For ByteRun1, a control byte n from 0 to 127 copies n + 1 bytes and a negative one repeats the
  // next byte 1 - n times. In the first row, 0 copies one byte and 0xFE, which is -2, repeats 7
  // three times: four bytes for a two-byte plane row. In the second, 1 asks for two bytes and one
  // is left. The stored case needs 2 rows x 2 bytes and has two. The huge bitmap must be refused
  // from its declared size, 30000 x 30000, before its data is unpacked.
  const struct {
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"a repeat past the plane row", form("ILBM", {{"BMHD", bmhd(16, 1, 1, 0, 1)}, {"BODY", {0, 1, 0xFE, 7}}}),
       "Iff: malformed data: ByteRun1 repeat crosses the plane row"},
      {"a run past the data", form("ILBM", {{"BMHD", bmhd(16, 1, 1, 0, 1)}, {"BODY", {1, 7}}}),
       "Iff: malformed data: truncated ByteRun1 run"},
      {"a chunk past the end hides the BODY", cut, "Iff: malformed data: no BODY chunk"},
      {"no BMHD", form("ILBM", {{"BODY", {0}}}), "Iff: malformed data: no BMHD chunk"},
      {"HAM", form("ILBM", {{"BMHD", bmhd(1, 1, 6, 0, 0)}, {"CAMG", {0, 0, 0x08, 0}}, {"BODY", {0}}}),
       "Iff: EHB and HAM viewport modes"},
      {"9 planes", form("ILBM", {{"BMHD", bmhd(1, 1, 9, 0, 0)}}), "Iff: 9 bitplanes (1–8 with a palette, or 24)"},
      {"compression 2", form("ILBM", {{"BMHD", bmhd(1, 1, 1, 0, 2)}}), "Iff: compression 2 (only stored and ByteRun1)"},
      {"PBM with a mask plane", form("PBM ", {{"BMHD", bmhd(1, 1, 8, 1, 0)}}), "Iff: PBM requires 8-bit indices without a mask plane"},
      {"stored data too short", form("ILBM", {{"BMHD", bmhd(16, 2, 1, 0, 0)}, {"BODY", {0, 0}}}),
       "Iff: malformed data: truncated BODY data"},
      {"a huge bitmap from a tiny BODY", form("ILBM", {{"BMHD", bmhd(30000, 30000, 8, 0, 1)}, {"BODY", {0}}}),
       "limit exceeded: a 1 byte file cannot hold 900000000 bytes of image data"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::Iff, r.file)), r.outcome) << r.name;
  // Interlace alone (CAMG 0x4) is accepted.
  EXPECT_EQ(outcome(decode(ImageFormat::Iff, form("ILBM", {{"BMHD", bmhd(1, 1, 1, 0, 0)}, {"CAMG", {0, 0, 0, 4}}, {"BODY", {0, 0}}}))),
            "ok");
}

TEST(Dds, AgreesWithImageMagick) {
  REQUIRE_TOOLS("convert");
  const Rose rose;
  const auto& alpha = rose.alpha;
  const struct {
    const char* name;
    std::string make;
    int tolerance;
  } cases[] = {// ImageMagick widens 565 endpoints by bit replication and truncates the
               // interpolated colours; ours round (v x 255 / 31 to nearest, +1 before
               // dividing by 3), which differs by up to two levels.
               {"dxt1", fmt::format("convert {} -define dds:compression=dxt1 DDS:-", q(rose.ppm)), 2},
               {"dxt5", fmt::format("convert {} -define dds:compression=dxt5 DDS:-", q(alpha)), 2},
               {"none", fmt::format("convert {} -define dds:compression=none DDS:-", q(alpha)), 0}};
  for (const auto& c : cases) {
    const Bytes file = run(c.make);
    const auto image = decode(ImageFormat::Dds, file);
    ASSERT_TRUE(image) << c.name << ": " << outcome(image);
    // ImageMagick reads the texture back from a file that each case overwrites, so it must be
    // written before the reference command runs.
    const auto path = rose.file("t.dds");
    image_test::write_file(path, file);
    const auto reference = image_test::parse_netpbm(run(fmt::format("convert {} PAM:- ", q(path))));
    ASSERT_TRUE(reference) << c.name;
    // The reference's channel count picks the layout, since the two rasters can only be compared
    // with equal channels per pixel.
    const DecodedImage same = convert_image(*image, reference->depth == 4 ? L::Rgba : L::Rgb, S::U8);
    EXPECT_LE(max_difference(pixels(same), reference->raster), c.tolerance) << c.name;
  }
}

// A classic DDS header with the pixel format fields given.
Bytes dds(std::uint32_t w, std::uint32_t h, std::uint32_t pf_flags, std::uint32_t fourcc, std::uint32_t bits,
          std::array<std::uint32_t, 4> masks, std::uint32_t flags = 0, std::uint32_t pitch = 0) {
  // The height comes before the width in a DDS header, although the parameters are in the usual
  // order.
  Bytes b;
  text(b, "DDS ");
  le32(b, 124);
  le32(b, flags);
  le32(b, h);
  le32(b, w);
  le32(b, pitch);
  // Jumps to the pixel format flags at offset 80 with zeros in between. The four masks end at
  // offset 108, and the second resize fills the header up to its 128 bytes, magic included; pixel
  // data or a DX10 extension goes right after it.
  b.resize(80, 0);
  le32(b, pf_flags);
  le32(b, fourcc);
  le32(b, bits);
  for (const std::uint32_t m : masks) le32(b, m);
  b.resize(128, 0);
  return b;
}

// The array reference accepts only literals of four characters plus the terminator. The first
// character lands in the low byte, so le32() writes the code in reading order: "DXT1" is
// 0x31545844. Going through uint8_t keeps a negative char from spreading its sign into the other
// bytes.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

TEST(Dds, BlocksMasksAndRefusals) {
  // BC1 with c0 <= c1: index 3 is transparent black, index 2 the mean.
  Bytes bc1 = dds(2, 1, 0x4, fourcc("DXT1"), 0, {});
  // The endpoints are 0x0821, which widens to (8, 4, 8), and white. Index 2 is the mean rounded
  // up: (8 + 255 + 1) / 2 = 132 and (4 + 255 + 1) / 2 = 130. Indices take two bits each from the
  // low end, so 0x0E reads as 2, then 3.
  bc1.insert(bc1.end(), {0x21, 0x08, 0xFF, 0xFF, 0x0E, 0, 0, 0});  // pixels 0..1 use indices 2 and 3
  auto image = decode(ImageFormat::Dds, bc1);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{132, 130, 132, 255, 0, 0, 0, 0}));
  // The same colour half inside a DXT5 block interpolates four colours; the
  // alpha endpoints 0 and 255 give 51 for index 2.
  Bytes bc3 = dds(1, 1, 0x4, fourcc("DXT5"), 0, {});
  // The 8 alpha bytes come first, then the colour half. The first alpha endpoint is not greater
  // than the second, so the steps are fifths: (4 x 0 + 255) / 5 = 51. Colour index 2 lies a third
  // of the way: (2 x 8 + 255 + 1) / 3 = 90 and (2 x 4 + 255 + 1) / 3 = 88.
  bc3.insert(bc3.end(), {0, 255, 2, 0, 0, 0, 0, 0, 0x21, 0x08, 0xFF, 0xFF, 0x02, 0, 0, 0});
  image = decode(ImageFormat::Dds, bc3);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{90, 88, 90, 51}));
  // DXT3: 4-bit alpha times 17.
  Bytes bc2 = dds(1, 1, 0x4, fourcc("DXT3"), 0, {});
  // The first pixel's alpha is the low nibble of the first byte, 10, and 10 x 17 = 170.
  bc2.insert(bc2.end(), {0x0A, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  image = decode(ImageFormat::Dds, bc2);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{255, 255, 255, 170}));
  // A 5 x 5 BC1 texture takes 2 x 2 blocks and drops their padding.
  Bytes five = dds(5, 5, 0x4, fourcc("DXT1"), 0, {});
  for (int i = 0; i < 4; ++i) five.insert(five.end(), {0xFF, 0xFF, 0, 0, 0, 0, 0, 0});
  image = decode(ImageFormat::Dds, five);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->width(), 5U);
  // 5 x 5 pixels x 4 channels are 100 bytes, all white and opaque.
  EXPECT_EQ(pixels(*image), Bytes(100, 255));
  // RGB565 masks; 24-bit pixels; luminance with alpha.
  Bytes r565 = dds(1, 1, 0x40, 0, 16, {0xF800, 0x07E0, 0x001F, 0});
  // The bytes form 0x0821, so each channel holds 1: 255 / 31 rounds to 8 for red and blue, 255 /
  // 63 to 4 for green.
  r565.insert(r565.end(), {0x21, 0x08});
  image = decode(ImageFormat::Dds, r565);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{8, 4, 8}));
  Bytes r24 = dds(1, 1, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0});
  // Read as a little-endian number the pixel is 0x030201, so the red mask picks the last byte and
  // the output order is reversed.
  r24.insert(r24.end(), {1, 2, 3});
  image = decode(ImageFormat::Dds, r24);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{3, 2, 1}));
  // The gray value is found through the first mask, the one that red uses in the RGB cases.
  Bytes la = dds(1, 1, 0x20001, 0, 16, {0xFF, 0, 0, 0xFF00});
  la.insert(la.end(), {9, 200});
  image = decode(ImageFormat::Dds, la);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->layout(), L::GrayA);
  EXPECT_EQ(pixels(*image), (Bytes{9, 200}));
  Bytes dx10 = dds(1, 1, 0x4, fourcc("DX10"), 0, {});
  // A DX10 file carries five more words between the header and the pixels. The fourth is the
  // texture count: 0 is accepted here, and the array case at the end of this test sets it to 2.
  le32(dx10, 28);
  le32(dx10, 3);
  le32(dx10, 0);
  le32(dx10, 0);
  le32(dx10, 0);
  dx10.insert(dx10.end(), {1, 2, 3, 4});
  image = decode(ImageFormat::Dds, dx10);
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(pixels(*image), (Bytes{1, 2, 3, 4}));

  // Apart from the header these files are empty, so a refusal about the format must come before
  // any pixel is read; only "no pixels" gets as far as asking for its one 8-byte block. The pitch
  // counts only when its flag is set, as the 24-bit image above decodes with pitch 0 and no flag.
  // A FourCC that cannot be printed is shown as a decimal number, 0x01020304 being 16909060.
  const struct {
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"a mask with a gap", dds(1, 1, 0x40, 0, 16, {0xF0F0, 0xF, 0, 0}), "Dds: malformed data: channel mask 0xf0f0 is not a contiguous field of a 16-bit pixel"},
      {"a mask wider than the pixel", dds(1, 1, 0x40, 0, 8, {0x1FF, 0, 0, 0}), "Dds: malformed data: channel mask 0x1ff is not a contiguous field of a 8-bit pixel"},
      {"alpha alone", dds(1, 1, 0x41, 0, 8, {0, 0, 0, 0xFF}), "Dds: malformed data: the pixel format has no colour channel masks"},
      {"ATI2", dds(1, 1, 0x4, fourcc("ATI2"), 0, {}), "Dds: compression `ATI2` is not supported (DXT1, DXT3 and DXT5 are)"},
      {"an unprintable FourCC", dds(1, 1, 0x4, 0x01020304, 0, {}), "Dds: compression `16909060` is not supported (DXT1, DXT3 and DXT5 are)"},
      {"DXT2", dds(1, 1, 0x4, fourcc("DXT2"), 0, {}), "Dds: premultiplied-alpha DXT2/DXT4 textures are not supported"},
      {"pitch 0 with the pitch flag", dds(1, 1, 0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0x8, 0), "Dds: malformed data: row pitch 0 is smaller than the 3-byte pixel row"},
      {"no pixels", dds(4, 4, 0x4, fourcc("DXT1"), 0, {}), "Dds: malformed data: truncated pixel data: 8 bytes needed"},
      {"neither RGB nor luminance", dds(1, 1, 0x2, 0, 8, {}), "Dds: pixel format flags 0x2 are not RGB, luminance or a supported compression"},
      {"odd bits", dds(1, 1, 0x40, 0, 12, {0xF, 0, 0, 0}), "Dds: malformed data: 12 bits per pixel is not 8, 16, 24 or 32"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::Dds, r.file)), r.outcome) << r.name;
  Bytes cube = dds(1, 1, 0x40, 0, 8, {0xFF, 0, 0, 0});
  // The pixel format is a valid 8-bit one, so the word patched at offset 112, which dds() leaves
  // at zero, is what gets the file refused.
  put_le32(cube, 112, 0x200);
  EXPECT_EQ(outcome(decode(ImageFormat::Dds, cube)), "Dds: cubemaps are not supported");
  Bytes array = dds(1, 1, 0x4, fourcc("DX10"), 0, {});
  for (const std::uint32_t v : {28U, 3U, 0U, 2U, 0U}) le32(array, v);
  EXPECT_EQ(outcome(decode(ImageFormat::Dds, array)), "Dds: texture arrays are not supported (2 textures)");
}

}  // namespace
