/*
 * Checks WebP decoding, flat and deep OpenEXR decoding, and the probe that reads an image's size
 * from its header. Expected pixels come either from command-line tools run on temporary files or
 * from small files built here byte by byte. The OpenEXR builders stack up: chlist and box make
 * attribute values, part_attrs collects them, exr_start writes the headers, and flat_exr or
 * deep_scanline adds the offset table and the chunks. Attribute order, chunk layout and inclusive
 * window corners in these builders matter to the tests that later patch single bytes. Refusals are
 * compared as complete message texts, so a change of wording breaks them.
 */
#include "codecs/deep_exr/deep_exr.hpp"
#include "codecs/exr/exr.hpp"
#include "image-codecs/convert_image.hpp"
#include "image-codecs/half_float.hpp"
#include "image-codecs/probe_image_size.hpp"

#include "codec_test_support.hpp"

#include <zlib.h>

#include <map>

namespace {

using namespace codec_test;

// Uses dwebp as the reference decoder: both sides decode the same WebP file, so losses made by the
// encoder do not matter.
TEST(WebP, AgreesWithDwebpWithMetadataAndFrames) {
  REQUIRE_TOOLS("convert", "cwebp", "dwebp", "webpmux", "img2webp");
  const Dir d;
  const auto png = d.file("rose.png"), alpha = d.file("alpha.png");
  run(fmt::format("convert rose: {}", q(png)));
  // The expression i/w makes alpha rise from left to right, so a decoder that ignored or flattened
  // alpha would differ in most columns.
  run(fmt::format("convert rose: -alpha set -channel A -fx 'i/w' +channel {}", q(alpha)));
  // The -exact option keeps the colours under fully transparent pixels, which the encoder may
  // otherwise change. Both opaque rows must come back without an alpha channel.
  const struct {
    const char* name;
    std::string make;
    L layout;
  } cases[] = {{"lossy", fmt::format("cwebp -quiet {} -o -", q(png)), L::Rgb},
               {"lossless", fmt::format("cwebp -quiet -lossless {} -o -", q(png)), L::Rgb},
               {"alpha", fmt::format("cwebp -quiet -exact {} -o -", q(alpha)), L::Rgba}};
  for (const auto& c : cases) {
    const auto file = d.file("t.webp");
    run(fmt::format("{} > {}", c.make, q(file)));
    const auto image = decode(ImageFormat::WebP, image_test::read_file(file));
    ASSERT_TRUE(image) << c.name << ": " << outcome(image);
    EXPECT_EQ(image->layout(), c.layout) << c.name;
    // The PAM output carries four channels even for opaque files, hence the conversion of our
    // image to 8-bit RGBA before the rasters are compared.
    const auto reference = image_test::parse_netpbm(run(fmt::format("dwebp -quiet {} -pam -o -", q(file))));
    ASSERT_TRUE(reference) << c.name;
    EXPECT_EQ(pixels(convert_image(*image, L::Rgba, S::U8)), reference->raster) << c.name;
  }
  // ICC, XMP and Exif chunks through webpmux; XMP that is not UTF-8 is dropped.
  const auto base = d.file("base.webp"), icc = d.file("p.icc"), xmp = d.file("x.xmp"), exif = d.file("e.exif");
  run(fmt::format("cwebp -quiet {} -o {}", q(png), q(base)));
  image_test::write_file(icc, image_test::bytes_of("profile bytes"));
  image_test::write_file(xmp, image_test::bytes_of("<x:xmpmeta/>"));
  // The Exif block is a little-endian TIFF header pointing to offset 8, where a directory with
  // zero entries begins. The test asks only whether the block is kept.
  image_test::write_file(exif, image_test::bytes_of("II*\0\x08\0\0\0\0\0"));
  const auto m1 = d.file("m1.webp"), m2 = d.file("m2.webp"), m3 = d.file("m3.webp");
  // Each step adds one chunk to the previous step's output, so m3 carries all three.
  run(fmt::format("webpmux -set icc {} {} -o {} && webpmux -set xmp {} {} -o {} && webpmux -set exif {} {} -o {}", q(icc),
                  q(base), q(m1), q(xmp), q(m1), q(m2), q(exif), q(m2), q(m3)));
  auto image = decode(ImageFormat::WebP, image_test::read_file(m3));
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->icc_profile, image_test::bytes_of("profile bytes"));
  EXPECT_EQ(image->metadata.xmp, std::optional<std::string>("<x:xmpmeta/>"));
  ASSERT_TRUE(image->metadata.exif);
  // The byte 0xFF cannot occur in UTF-8. The new file starts from the plain base again, so it has
  // no other metadata.
  image_test::write_file(xmp, Bytes{0xFF, 0xFE, 'x'});
  const auto m4 = d.file("m4.webp");
  run(fmt::format("webpmux -set xmp {} {} -o {}", q(xmp), q(base), q(m4)));
  image = decode(ImageFormat::WebP, image_test::read_file(m4));
  // Unreadable XMP costs only that field; the image itself must still decode.
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_FALSE(image->metadata.xmp);
  // An animation of three frames: the first frame as dwebp shows the first
  // frame that webpmux takes out, and a note.
  const auto anim = d.file("anim.webp"), frame = d.file("frame1.webp"), neg = d.file("neg.png"), flip = d.file("flip.png");
  // The negated and the flipped copy differ from the original, so taking the wrong frame would
  // show in the pixels.
  run(fmt::format("convert {} -negate {} && convert {} -flip {}", q(png), q(neg), q(png), q(flip)));
  run(fmt::format("img2webp -loop 0 -lossless {} {} {} -o {} >/dev/null 2>&1", q(png), q(neg), q(flip), q(anim)));
  // webpmux counts frames from 1, so this extracts the first one as a still image that dwebp can
  // read.
  run(fmt::format("webpmux -get frame 1 {} -o {}", q(anim), q(frame)));
  image = decode(ImageFormat::WebP, image_test::read_file(anim));
  ASSERT_TRUE(image) << outcome(image);
  const auto reference = image_test::parse_netpbm(run(fmt::format("dwebp -quiet {} -pam -o -", q(frame))));
  ASSERT_TRUE(reference);
  EXPECT_EQ(pixels(convert_image(*image, L::Rgba, S::U8)), reference->raster);
  EXPECT_EQ(image->notes, (std::vector<FidelityNote>{{FidelityNoteKind::FirstFrameOnly, ImageFormat::WebP, {1, 3, 0, 0}}}));
  // The canvas of an animation, grown to 16384 x 16384 in a file of 10,000
  // bytes, is refused before anything is decoded.
  Bytes huge = image_test::read_file(anim);
  // In the extended WebP header the canvas width starts at byte 24 and the height at byte 27, each
  // stored in three little-endian bytes as the size minus one. FF 3F 00 is 16383, so each side
  // becomes 16384, and at three bytes per pixel that gives the 805306368 bytes named in the
  // message.
  for (std::size_t at : {24U, 27U}) {
    huge[at] = 0xFF;
    huge[at + 1] = 0x3F;
    huge[at + 2] = 0;
  }
  // Fixes the length quoted in the message, however many bytes img2webp wrote.
  huge.resize(10000, 0);
  EXPECT_EQ(outcome(decode(ImageFormat::WebP, huge)), "limit exceeded: a 10000 byte file cannot hold 805306368 bytes of image data");
  Bytes riff = image_test::bytes_of("RIFX....WEBPVP8 ");
  // The message lists the signature bytes in hexadecimal; 58 is the X that stands where F belongs.
  EXPECT_EQ(outcome(decode(ImageFormat::WebP, riff)), "WebP: malformed data: Invalid RIFF signature: [52, 49, 46, 58]");
  // Mends the first signature and spoils the last letter of the second, so that the check after
  // the RIFF one is reached.
  riff[3] = 'F';
  riff[11] = 'Q';
  EXPECT_EQ(outcome(decode(ImageFormat::WebP, riff)), "WebP: malformed data: Invalid WebP signature: [57, 45, 42, 51]");
}

// Hand-built OpenEXR files.
struct Attr {
  // The type is the name written into the file. The value holds the raw bytes as stored, so
  // multi-byte numbers in it must already be little-endian.
  std::string name, type;
  Bytes value;
};

// Builds the value of a channel list attribute. Type 0 is an unsigned integer, 1 a half and 2 a
// float. Channels are written in the order given, so callers must pass them sorted by name, the
// order in which the rows store their samples.
Bytes chlist(std::initializer_list<std::pair<std::string, int>> channels) {
  Bytes b;
  for (const auto& [name, type] : channels) {
    text(b, name);
    b.push_back(0);
    le32(b, static_cast<std::uint32_t>(type));
    le32(b, 0);
    // Sampling steps in x and y: 1 means a sample for every pixel.
    le32(b, 1);
    le32(b, 1);
  }
  // An empty name ends the list.
  b.push_back(0);
  return b;
}

// Both corners are inclusive: a window 4 pixels wide from x0 = 0 has x1 = 3.
Bytes box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
  Bytes b;
  for (const std::int32_t v : {x0, y0, x1, y1}) le32(b, static_cast<std::uint32_t>(v));
  return b;
}

Bytes float_bytes(float v) {
  Bytes b;
  le32(b, std::bit_cast<std::uint32_t>(v));
  return b;
}

// The attributes that every part here needs. Keep compression at index 1, because the header
// refusal test changes it by that position.
std::vector<Attr> part_attrs(const Bytes& channels, std::uint8_t compression, const Bytes& data_window,
                             const Bytes& display_window) {
  return {{"channels", "chlist", channels},
          {"compression", "compression", {compression}},
          {"dataWindow", "box2i", data_window},
          {"displayWindow", "box2i", display_window},
          {"lineOrder", "lineOrder", {0}},
          {"pixelAspectRatio", "float", float_bytes(1)},
          {"screenWindowCenter", "v2f", Bytes(8, 0)},
          {"screenWindowWidth", "float", float_bytes(1)}};
}

void put_header(Bytes& b, const std::vector<Attr>& attrs) {
  for (const Attr& a : attrs) {
    text(b, a.name);
    b.push_back(0);
    text(b, a.type);
    b.push_back(0);
    // The size comes from the value itself, so a value with bad content still leaves the following
    // attributes readable.
    le32(b, static_cast<std::uint32_t>(a.value.size()));
    b.insert(b.end(), a.value.begin(), a.value.end());
  }
  // An empty attribute name ends this header.
  b.push_back(0);
}

// Writes the magic number, the version word with its flag bits, and the headers, but no offset
// table or chunks. Callers append those, or leave them out to test what is refused from the header
// alone.
Bytes exr_start(std::uint32_t version, const std::vector<std::vector<Attr>>& parts, bool multi) {
  Bytes b = {0x76, 0x2F, 0x31, 0x01};
  le32(b, version);
  for (const auto& p : parts) put_header(b, p);
  // A multi-part file ends its list of headers with one more empty header. The version word is not
  // adjusted here, so the caller must set the multi-part bit itself.
  if (multi) b.push_back(0);
  return b;
}

// A single-part uncompressed scan-line file: `rows[y]` holds each channel's
// samples of that row, channel after channel, as stored.
Bytes flat_exr(const Bytes& channels, std::uint32_t w, const std::vector<Bytes>& rows, std::vector<Attr> extra = {}) {
  // Data and display window are the same, so no placing is needed. The height comes from the
  // number of rows, and the corners are one less than the sizes.
  auto attrs = part_attrs(channels, 0, box(0, 0, static_cast<std::int32_t>(w) - 1, static_cast<std::int32_t>(rows.size()) - 1),
                          box(0, 0, static_cast<std::int32_t>(w) - 1, static_cast<std::int32_t>(rows.size()) - 1));
  attrs.insert(attrs.end(), extra.begin(), extra.end());
  // Version 2 without flag bits means a single part stored as scan lines.
  Bytes b = exr_start(2, {attrs}, false);
  // The table takes 8 bytes per row and its offsets count from the start of the file. With a
  // 300-byte header and two rows of 4 bytes, the first chunk is at 316 and the second at 316 + 8 +
  // 4 = 328.
  std::uint64_t at = b.size() + 8 * rows.size();
  for (const Bytes& r : rows) {
    le64(b, at);
    at += 8 + r.size();
  }
  // Each chunk starts with its row number and data size, the 8 bytes added to every offset above.
  for (std::size_t y = 0; y < rows.size(); ++y) {
    le32(b, static_cast<std::uint32_t>(y));
    le32(b, static_cast<std::uint32_t>(rows[y].size()));
    b.insert(b.end(), rows[y].begin(), rows[y].end());
  }
  return b;
}

Bytes half_le(std::initializer_list<float> values) {
  Bytes b;
  for (const float v : values) le16(b, f32_to_f16(v));
  return b;
}

TEST(OpenExr, ChannelChoiceAndSampleTypes) {
  // A (half), B (float), G (uint), R (half): RGBA in F32, the integer by value.
  Bytes row = half_le({1.0F});
  // Samples are appended in the channels' name order: A = 1, B = 2.5, G = 7, R = 0.5. The decoder
  // must reorder them to R, G, B, A, which gives 0.5, 7, 2.5, 1.
  row = join(row, float_bytes(2.5F));
  le32(row, 7);
  row = join(row, half_le({0.5F}));
  auto image = decode(ImageFormat::OpenExr, flat_exr(chlist({{"A", 1}, {"B", 2}, {"G", 0}, {"R", 1}}), 1, {row}));
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(image->layout(), L::Rgba);
  // Mixed sample types are widened to one that holds them all here; the integer 7 becomes 7.0 and
  // is not scaled.
  EXPECT_EQ(image->sample_type(), S::F32);
  EXPECT_EQ(floats(*image), (std::vector<float>{0.5F, 7.0F, 2.5F, 1.0F}));
  // All halves: F16 copied unchanged; Y with chroma gives Gray from Y.
  image = decode(ImageFormat::OpenExr, flat_exr(chlist({{"BY", 1}, {"RY", 1}, {"Y", 1}}), 2, {half_le({9, 9, 8, 8, 0.25F, -2})}));
  ASSERT_TRUE(image) << outcome(image);
  // The row holds two samples of BY, two of RY and then 0.25 and -2 for Y. The bytes are compared
  // below, so a negative value must survive without clamping.
  EXPECT_EQ(image->layout(), L::Gray);
  EXPECT_EQ(image->sample_type(), S::F16);
  EXPECT_EQ(pixels(*image), half_le({0.25F, -2}));
  // One channel of any name is gray; U and V are nothing.
  image = decode(ImageFormat::OpenExr, flat_exr(chlist({{"Z", 2}}), 1, {float_bytes(3)}));
  ASSERT_TRUE(image) << outcome(image);
  EXPECT_EQ(floats(*image), std::vector<float>{3});
  // Two channels that form no colour group are refused; the rule for a lone channel does not apply
  // to them.
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, flat_exr(chlist({{"U", 1}, {"V", 1}}), 1, {half_le({1, 2})}))),
            "OpenExr: no R/G/B or Y channels");
  // Names alone: the larger group wins, the empty prefix on a tie.
  using Names = std::vector<std::string>;
  const auto diffuse = choose_exr_channels(Names{"B", "G", "R", "diffuse.A", "diffuse.B", "diffuse.G", "diffuse.R"});
  ASSERT_TRUE(diffuse);
  EXPECT_EQ(diffuse->layout, L::Rgba);
  // The indexes point into the list of names but stand in R, G, B, A order: diffuse.R is name 6
  // and diffuse.A is name 3. The prefixed group wins with four channels against three.
  EXPECT_EQ(diffuse->indices, (std::vector<std::size_t>{6, 5, 4, 3}));
  const auto tie = choose_exr_channels(Names{"A", "B", "G", "R", "diffuse.A", "diffuse.B", "diffuse.G", "diffuse.R"});
  ASSERT_TRUE(tie);
  EXPECT_EQ(tie->indices, (std::vector<std::size_t>{3, 2, 1, 0}));
  // Names with an empty part before or after the dot do not count, whereas a lone channel of
  // another name scores 1.
  EXPECT_EQ(exr_part_score(Names{".R", "R."}), 0U);
  EXPECT_EQ(exr_part_score(Names{"Z"}), 1U);
}

TEST(OpenExr, HeaderStepRefusals) {
  const Bytes ok = flat_exr(chlist({{"Y", 1}}), 1, {half_le({1})});
  // The version word occupies bytes 4 to 7, right behind the magic number, so flags can be changed
  // without rebuilding the file.
  auto with_version = [&](std::uint32_t v) {
    Bytes b = ok;
    put_le32(b, 4, v);
    return b;
  };
  Bytes wrong_magic = ok;
  wrong_magic[0] = 0x77;
  // A preview of value size 8 declaring 1 x 1 pixels; 12 bytes pass.
  Bytes preview8, preview12;
  // The value starts with width and height, followed by four bytes per pixel. One pixel needs 8 +
  // 4 = 12 bytes, so the 8-byte value lacks its pixel.
  le32(preview8, 1);
  le32(preview8, 1);
  preview12 = join(preview8, {1, 2, 3, 4});
  const DecodeLimits limits = image_test::generous_limits();
  // The low byte of the version word is the version and the bits above it are flags: bit 9 for
  // tiles, bit 12 for several parts. Each row departs from a valid file in one respect, except the
  // whole preview, which must decode.
  const struct {
    const char* name;
    Bytes file;
    std::string outcome;
  } rows[] = {
      {"wrong magic", wrong_magic, "OpenExr: malformed data: invalid: file identifier missing"},
      {"bit 13 before the version", with_version(2 | 1U << 13), "OpenExr: malformed data: not supported: too new file feature flags"},
      {"version 1", with_version(1), "OpenExr: malformed data: not supported: file versions other than 2.0 are not supported"},
      {"tiled with multi-part", with_version(2 | 1U << 9 | 1U << 12), "OpenExr: malformed data: invalid: file feature flags"},
      {"a short preview", flat_exr(chlist({{"Y", 1}}), 1, {half_le({1})}, {{"preview", "preview", preview8}}),
       "OpenExr: malformed data: a preview attribute declares more pixels than it holds"},
      {"a whole preview", flat_exr(chlist({{"Y", 1}}), 1, {half_le({1})}, {{"preview", "preview", preview12}}), "ok"},
      {"an empty header list", [] { Bytes b = {0x76, 0x2F, 0x31, 0x01}; le32(b, 2 | 1U << 12); b.push_back(0); return b; }(),
       "OpenExr: malformed data: invalid: at least one layer is required"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, r.file, limits)), r.outcome) << r.name;
  // 100000 x 100000 with three half channels is refused from the header.
  auto attrs = part_attrs(chlist({{"B", 1}, {"G", 1}, {"R", 1}}), 0, box(0, 0, 99999, 99999), box(0, 0, 99999, 99999));
  // The file stops after its header, so this message can only come from a check made before any
  // pixel data is looked for.
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, exr_start(2, {attrs}, false), limits)),
            "limit exceeded: dimensions 100000x100000 exceed max 65535x65535");
  // 70 MB declared in 1000 bytes fails the expansion check; as DWAA it passes
  // (and then the reader finds no chunks).
  attrs = part_attrs(chlist({{"B", 1}, {"G", 1}, {"R", 1}}), 0, box(0, 0, 2499, 2332), box(0, 0, 2499, 2332));
  Bytes small = exr_start(2, {attrs}, false);
  small.resize(1000, 0);
  // 2500 x 2333 pixels at 12 bytes give 69990000: the three channels are counted at four bytes a
  // sample although they are stored as halves.
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, small, limits)), "limit exceeded: a 1000 byte file cannot hold 69990000 bytes of image data");
  // Index 1 is the compression attribute and 8 stands for DWAA.
  attrs[1].value = {8};
  Bytes dwaa = exr_start(2, {attrs}, false);
  dwaa.resize(1000, 0);
  // Decoding still fails for lack of chunks, so the test only makes sure that the size limit is
  // not the reason.
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, dwaa, limits)).find("limit exceeded"), std::string::npos);
}

// Compares header reading with exrheader's text, then uses one uncompressed decode as the
// yardstick for tiled, multi-part and preview variants of the same picture.
TEST(OpenExr, AgreesWithTheOpenExrTools) {
  REQUIRE_TOOLS("convert", "exrheader", "exrmaketiled", "exrmultipart", "exrmakepreview");
  const Dir d;
  const auto rgb = d.file("rose.exr"), rgba = d.file("alpha.exr");
  run(fmt::format("convert rose: EXR:{}", q(rgb)));
  run(fmt::format("convert rose: -alpha set -channel A -fx 'i/w' +channel EXR:{}", q(rgba)));
  const Bytes file = image_test::read_file(rgb);
  // Our header reading agrees with exrheader.
  const auto headers = parse_exr_headers(file);
  ASSERT_TRUE(headers) << fmt_image_error(headers.error());
  ASSERT_EQ(headers->parts.size(), 1U);
  const ExrPartHeader& p = headers->parts[0];
  // Collected for the failure message only; nothing is compared with it.
  std::string ours = "channels:";
  for (const auto& c : p.channels) ours += " " + c.name;
  ours += fmt::format(" data ({} {}) - ({} {})", p.data_window.x, p.data_window.y, p.data_window.x_max, p.data_window.y_max);
  const std::string dump = image_test::run_text(fmt::format("exrheader {}", q(rgb)));
  EXPECT_NE(dump.find(fmt::format("dataWindow (type box2i): ({} {}) - ({} {})", p.data_window.x, p.data_window.y,
                                  p.data_window.x_max, p.data_window.y_max)),
            std::string::npos) << ours << "\n" << dump;
  // Four spaces precede a channel name in the dump, which keeps a short name such as R from
  // matching somewhere else in the text.
  for (const auto& c : p.channels) EXPECT_NE(dump.find("    " + c.name + ", 16-bit floating-point"), std::string::npos) << c.name;
  EXPECT_NE(dump.find("compression (type compression): none"), std::string::npos);
  const auto flat = decode(ImageFormat::OpenExr, file);
  ASSERT_TRUE(flat) << outcome(flat);
  EXPECT_EQ(flat->layout(), L::Rgb);
  EXPECT_EQ(flat->sample_type(), S::F16);
  // Tiled copies in every compression, and mip-mapped, decode to the same samples.
  for (const char* options : {"-z none", "-z rle", "-z zip", "-z piz", "-z zip -m", "-z piz -r"}) {
    // The same name is reused, so each pass overwrites the last file. These compressions are
    // lossless, which is why the samples must match exactly. With -m and -r the file also holds
    // smaller levels, and the full-size one must be chosen.
    const auto tiled = d.file("tiled.exr");
    run(fmt::format("exrmaketiled -t 16 16 {} {} {} >/dev/null", options, q(rgb), q(tiled)));
    const auto image = decode(ImageFormat::OpenExr, image_test::read_file(tiled));
    ASSERT_TRUE(image) << options << ": " << outcome(image);
    EXPECT_EQ(pixels(*image), pixels(*flat)) << options;
  }
  // Two parts, RGB then RGBA: the RGBA part, with a note; a preview passes.
  const auto multi = d.file("multi.exr");
  // The part with alpha is second, so simply taking the first part would fail the layout check.
  run(fmt::format("exrmultipart -combine -i {} {} -o {} >/dev/null", q(rgb), q(rgba), q(multi)));
  const auto two = decode(ImageFormat::OpenExr, image_test::read_file(multi));
  ASSERT_TRUE(two) << outcome(two);
  EXPECT_EQ(two->layout(), L::Rgba);
  EXPECT_EQ(two->notes, (std::vector<FidelityNote>{{FidelityNoteKind::OnePartOnly, ImageFormat::OpenExr, {1, 2, 0, 0}}}));
  const auto single = decode(ImageFormat::OpenExr, image_test::read_file(rgba));
  ASSERT_TRUE(single);
  // Equal pixels show that the whole chosen part was read, not merely that its layout was picked.
  EXPECT_EQ(pixels(*two), pixels(*single));
  const auto preview = d.file("preview.exr");
  run(fmt::format("exrmakepreview {} {} >/dev/null", q(rgb), q(preview)));
  const auto with_preview = decode(ImageFormat::OpenExr, image_test::read_file(preview));
  ASSERT_TRUE(with_preview) << outcome(with_preview);
  // The preview is a separate small picture in the header and must not affect the decoded image.
  EXPECT_EQ(pixels(*with_preview), pixels(*flat));
}

// The deep predictor and interleave applied forwards, then zlib.
Bytes zip_deep(const Bytes& raw) {
  // Bytes at even positions go to the first half and those at odd positions to the second. Five
  // bytes r0 to r4 give h = 3 and the order r0, r2, r4, r1, r3.
  const std::size_t n = raw.size(), h = (n + 1) / 2;
  Bytes t(n);
  for (std::size_t j = 0; j < n / 2; ++j) {
    t[j] = raw[2 * j];
    t[h + j] = raw[2 * j + 1];
  }
  // With an odd length the loop leaves out the last byte, which belongs at the end of the first
  // half.
  if (n % 2 == 1) t[h - 1] = raw[n - 1];
  Bytes d(n);
  // Each byte becomes its difference from the one before plus 128, modulo 256: 10 followed by 12
  // is stored as 10, 130. The differences use the reordered bytes, so this must come after the
  // split.
  for (std::size_t i = 0; i < n; ++i) d[i] = static_cast<std::uint8_t>(i == 0 ? t[0] : t[i] - t[i - 1] + 128);
  // compressBound gives the largest size zlib may need; compress then sets size to the length
  // used, and the buffer is cut to it.
  uLongf size = compressBound(static_cast<uLong>(n));
  Bytes z(size);
  compress(z.data(), &size, d.data(), static_cast<uLong>(n));
  z.resize(size);
  return z;
}

struct DeepPixelSamples {
  // The samples keep the order in which they are written to the file, which need not be by depth.
  std::vector<std::map<std::string, float>> samples;  // per sample: channel -> value
};

// A deep scan-line file of w x h float channels (sorted names); `pixels` in
// row-major order. Compression 0 (raw), 1 (RLE, stored raw since it never
// shrinks) or 2 (ZIP).
Bytes deep_scanline(const std::vector<std::string>& names, std::uint32_t w, std::uint32_t h,
                    const std::vector<DeepPixelSamples>& pixels, std::uint8_t compression, const Bytes& display = {},
                    std::int32_t x0 = 0, std::int32_t y0 = 0) {
  // The same layout as chlist, with type 2 (float) for every channel. The names must be sorted by
  // the caller.
  Bytes channels;
  for (const auto& n : names) {
    text(channels, n);
    channels.push_back(0);
    le32(channels, 2);
    le32(channels, 0);
    le32(channels, 1);
    le32(channels, 1);
  }
  channels.push_back(0);
  const Bytes dw = box(x0, y0, x0 + static_cast<std::int32_t>(w) - 1, y0 + static_cast<std::int32_t>(h) - 1);
  // An empty display argument means that the display window equals the data window.
  auto attrs = part_attrs(channels, compression, dw, display.empty() ? dw : display);
  attrs.push_back({"type", "string", image_test::bytes_of("deepscanline")});
  attrs.push_back({"version", "int", {1, 0, 0, 0}});
  // Bit 11 announces deep data. It goes together with the type attribute above: with the bit but
  // without a deep part, the decoder refuses the file.
  Bytes b = exr_start(2 | 1U << 11, {attrs}, false);
  std::vector<Bytes> chunks;
  // Each row becomes a chunk of its own, whichever compression is used.
  for (std::uint32_t y = 0; y < h; ++y) {
    Bytes table, data;
    std::uint32_t cumulative = 0;
    for (std::uint32_t x = 0; x < w; ++x) {
      // Counts are running totals that restart on every row. Pixels with 2 and 1 samples store 2
      // and 3, and a reader gets each count by subtraction.
      cumulative += static_cast<std::uint32_t>(pixels[y * w + x].samples.size());
      le32(table, cumulative);
    }
    // Sample data is grouped by channel, then pixel, then sample, so the samples of one pixel are
    // not adjacent across channels.
    for (const auto& name : names) {
      for (std::uint32_t x = 0; x < w; ++x) {
        for (const auto& s : pixels[y * w + x].samples) {
          const auto it = s.find(name);
          // A channel that the sample does not mention is written as 0, which keeps the data size
          // in step with the counts.
          data = join(data, float_bytes(it == s.end() ? 0.0F : it->second));
        }
      }
    }
    const Bytes packed_table = compression == 2 ? zip_deep(table) : table;
    // A row without samples stays at zero bytes instead of becoming a zlib stream of nothing.
    const Bytes packed_data = compression == 2 && !data.empty() ? zip_deep(data) : data;
    Bytes c;
    // The row number is a coordinate in the data window, so it starts at y0 and not at 0.
    le32(c, static_cast<std::uint32_t>(y0 + static_cast<std::int32_t>(y)));
    // Three 8-byte sizes follow: packed table, packed data and unpacked data. The unpacked table
    // size is not stored, since it is four bytes per pixel of the row. The chunk's own header is
    // thus 4 + 24 = 28 bytes.
    le64(c, packed_table.size());
    le64(c, packed_data.size());
    le64(c, data.size());
    c = join(join(c, packed_table), packed_data);
    chunks.push_back(std::move(c));
  }
  // As in the flat file, the first chunk begins right behind a table of one 8-byte offset per row.
  std::uint64_t at = b.size() + 8 * h;
  for (const Bytes& c : chunks) {
    le64(b, at);
    at += c.size();
  }
  for (const Bytes& c : chunks) b = join(b, c);
  return b;
}

TEST(DeepExr, CompositingFrontToBack) {
  const std::vector<std::string> rgbaz = {"A", "B", "G", "R", "Z"};
  // Red at depth 2 is stored first, blue at depth 1 second, so depth order and stored order give
  // different colours.
  const DeepPixelSamples two = {{{{"R", 0.5F}, {"A", 0.5F}, {"Z", 2.0F}}, {{"B", 0.5F}, {"A", 0.5F}, {"Z", 1.0F}}}};
  for (const std::uint8_t compression : {0, 2}) {
    const auto image = decode(ImageFormat::OpenExr, deep_scanline(rgbaz, 1, 1, {two}, compression));
    ASSERT_TRUE(image) << outcome(image);
    EXPECT_EQ(image->layout(), L::Rgba);
    const auto v = floats(*image);
    ASSERT_EQ(v.size(), 4U);
    // Blue is in front with 0.5, and red behind it adds 0.5 x (1 - 0.5) = 0.25. Alpha is 0.5 +
    // 0.25 = 0.75. The colours are then divided by alpha: red 0.25 / 0.75 = 1/3 and blue 0.5 /
    // 0.75 = 2/3.
    EXPECT_NEAR(v[0], 1.0F / 3, 1e-6);
    EXPECT_EQ(v[1], 0.0F);
    EXPECT_NEAR(v[2], 2.0F / 3, 1e-6);
    EXPECT_EQ(v[3], 0.75F);
    EXPECT_EQ(image->notes, (std::vector<FidelityNote>{{FidelityNoteKind::DeepSamplesFlattened, ImageFormat::OpenExr, {2, 0, 0, 0}}}));
  }
  // Without Z, stored order: red first.
  const auto unsorted = decode(ImageFormat::OpenExr, deep_scanline({"A", "B", "G", "R"}, 1, 1, {two}, 0));
  // Leaving Z out of the names keeps the depths in the sample data from being written. Red is now
  // in front, so the two colours swap their shares.
  ASSERT_TRUE(unsorted) << outcome(unsorted);
  EXPECT_NEAR(floats(*unsorted)[0], 2.0F / 3, 1e-6);
  // No alpha: RGB of the nearest sample.
  const auto opaque = decode(ImageFormat::OpenExr, deep_scanline({"B", "G", "R", "Z"}, 1, 1, {two}, 0));
  ASSERT_TRUE(opaque) << outcome(opaque);
  // Without alpha the nearest sample hides the rest: blue at depth 1, with no division and no
  // trace of red.
  EXPECT_EQ(floats(*opaque), (std::vector<float>{0, 0, 0.5F}));
  // A single prefixed channel is gray; R, G and Z are nothing.
  const DeepPixelSamples one = {{{{"beauty.R", 0.25F}}}};
  const auto gray = decode(ImageFormat::OpenExr, deep_scanline({"beauty.R"}, 1, 1, {one}, 0));
  ASSERT_TRUE(gray) << outcome(gray);
  EXPECT_EQ(gray->layout(), L::Gray);
  EXPECT_EQ(floats(*gray), std::vector<float>{0.25F});
  // The refusal depends on the channel names. The sample's own channel is not among them, so zeros
  // are written, but the file is otherwise well formed.
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, deep_scanline({"G", "R", "Z"}, 1, 1, {one}, 0))),
            "OpenExr: no R/G/B or Y channels in the deep part");
  // A 2 x 2 data window at (1, 1) inside a 4 x 4 display window is placed.
  const std::vector<DeepPixelSamples> four(4, DeepPixelSamples{{{{"Y", 1.0F}}}});
  const auto placed = decode(ImageFormat::OpenExr, deep_scanline({"Y"}, 2, 2, four, 2, box(0, 0, 3, 3), 1, 1));
  ASSERT_TRUE(placed) << outcome(placed);
  EXPECT_EQ(placed->width(), 4U);
  // Pixels outside the data window are 0. The four ones sit at y x 4 + x for x and y of 1 and 2:
  // indexes 5, 6, 9 and 10.
  EXPECT_EQ(floats(*placed), (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
  // The note carries the canvas size, 4 x 4, followed by the position of the data window, (1, 1).
  EXPECT_EQ(placed->notes[0], (FidelityNote{FidelityNoteKind::DataWindowPlaced, ImageFormat::OpenExr, {4, 4, 1, 1}}));
}

TEST(DeepExr, ChunkTablesAndRefusals) {
  const std::vector<DeepPixelSamples> px(2, DeepPixelSamples{{{{"Y", 1.0F}}}});
  Bytes file = deep_scanline({"Y"}, 1, 2, px, 0);
  // Both offsets naming the first row's chunk.
  const auto table = parse_exr_headers(file).value().header_end;
  Bytes twice = file;
  // The offset table starts where the headers end. Copying entry 0 over entry 1 names the first
  // row twice and leaves the second row without an entry.
  std::memcpy(twice.data() + table + 8, twice.data() + table, 8);
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, twice)), "OpenExr: malformed data: two chunks cover block 0");
  // A count table that decreases within a row.
  const std::vector<DeepPixelSamples> row = {DeepPixelSamples{{{{"Y", 1.0F}}, {{"Y", 2.0F}}}}, DeepPixelSamples{{{{"Y", 3.0F}}}}};
  // Two samples followed by one give the running totals 2 and 3.
  Bytes decreasing = deep_scanline({"Y"}, 2, 1, row, 0);
  // This file has a single row, so its chunk follows one 8-byte offset.
  const std::size_t chunk = parse_exr_headers(decreasing).value().header_end + 8;
  // Skips the row number (4), the three sizes (24) and the first count (4). The table is stored
  // raw with compression 0, so it can be patched in place.
  put_le32(decreasing, chunk + 4 + 24 + 4, 1);  // the second cumulative count: 1 after 2
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, decreasing)),
            "OpenExr: malformed data: the sample-count table decreases (malformed cumulative counts)");
  // The deep bit without a deep part.
  Bytes flat = flat_exr(chlist({{"Y", 1}}), 1, {half_le({1})}, {{"type", "string", image_test::bytes_of("scanlineimage")}});
  // The type attribute still says that the part is flat, so the flag alone must not send it down
  // the deep path with success.
  put_le32(flat, 4, 2 | 1U << 11);
  EXPECT_EQ(outcome(decode(ImageFormat::OpenExr, flat)), "OpenExr: the file has no deep part");
  // The probe has no answer for deep data, nor for U and V.
  EXPECT_EQ(fmt_image_error(probe_image_size(file).error()), "OpenExr: no header-only size probe for deep data");
  EXPECT_EQ(fmt_image_error(probe_image_size(flat_exr(chlist({{"U", 1}, {"V", 1}}), 1, {half_le({1, 2})})).error()),
            "OpenExr: no R/G/B or Y channels");
  // RLE: a control byte 2 then 0x7F is three 0x7F bytes before the predictor.
  const auto rle = decompress_deep_block(ExrCompression::Rle, Bytes{2, 0x7F}, 3, "the deep sample data", 1 << 20);
  ASSERT_TRUE(rle) << fmt_image_error(rle.error());
  // Undoing the differences gives 7F, then 7F + 7F - 80 = 7E, then 7E + 7F - 80 = 7D, in
  // hexadecimal. Undoing the split places the first two at positions 0 and 2 and the third at
  // position 1.
  EXPECT_EQ(*rle, (Bytes{0x7F, 0x7D, 0x7E}));
  // Control byte 5 repeats the next byte six times, more than the three expected, so it must stop
  // before writing past the block.
  EXPECT_EQ(fmt_image_error(decompress_deep_block(ExrCompression::Rle, Bytes{5, 1}, 3, "the deep sample data", 1 << 20).error()),
            "OpenExr: malformed data: the deep sample data: RLE data expands past 3 bytes");
  // Raw data must have exactly the expected length; a short block is refused, not padded.
  EXPECT_EQ(fmt_image_error(decompress_deep_block(ExrCompression::Uncompressed, Bytes{1, 2}, 3, "the sample-count table", 1 << 20).error()),
            "OpenExr: malformed data: the sample-count table: expected 3 uncompressed bytes, found 2");
}

// Recognition works on the leading bytes alone: the PNG, JPEG and JPEG XL samples stop long before
// any image data, yet their format is named in the error.
TEST(Probe, EveryRowOfTheTable) {
  const Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0};
  const Bytes jxl = {0xFF, 0x0A};
  const Bytes pnm = image_test::bytes_of("P6\n3 2\n255\n");
  Bytes qoi = image_test::bytes_of("qoif");
  // QOI stores width and height in big-endian order, followed by one byte each for channels and
  // colour space.
  be32(qoi, 300);
  be32(qoi, 100);
  qoi.insert(qoi.end(), {4, 0});
  const struct {
    const char* name;
    Bytes bytes;
    std::string outcome;
  } rows[] = {
      {"nothing", image_test::bytes_of("hello there"), "unrecognized image format"},
      {"JPEG XL", jxl, "Jxl: decoding is not available for this format"},
      {"PNG", png, "Png: no header-only size probe"},
      {"JPEG", jpeg, "Jpeg: no header-only size probe"},
      {"Netpbm", pnm, "Pnm: no header-only size probe"},
      {"QOI", qoi, "300 100"},
      {"flat OpenEXR", flat_exr(chlist({{"Y", 1}}), 2, {half_le({1, 2})}), "2 1"},
  };
  for (const auto& r : rows) {
    const auto size = probe_image_size(r.bytes);
    // Either a size or an error is turned into text, so one column can hold both kinds of
    // expectation.
    EXPECT_EQ(size ? fmt::format("{} {}", size->width, size->height) : fmt_image_error(size.error()), r.outcome) << r.name;
  }
}

// The probe must report the size as the picture is displayed, not as it is stored.
TEST(Probe, QuarterTurnsFromExif) {
  REQUIRE_TOOLS("convert", "cwebp", "webpmux");
  const Dir d;
  const auto png = d.file("wide.png"), webp = d.file("wide.webp"), gif = d.file("wide.gif");
  run(fmt::format("convert -size 64x48 xc:red {}", q(png)));
  run(fmt::format("convert {} {}", q(png), q(gif)));
  EXPECT_EQ(probe_image_size(image_test::read_file(gif)), (ImageSize{64, 48}));
  run(fmt::format("cwebp -quiet {} -o {}", q(png), q(webp)));
  // Orientation 6 is a quarter turn, so 64 x 48 becomes 48 x 64. Orientation 3 is a half turn and
  // leaves the sides as they are, which shows that not every tag causes a swap.
  for (const auto& [orientation, size] : {std::pair{6, ImageSize{48, 64}}, std::pair{3, ImageSize{64, 48}}}) {
    const auto exif = d.file("e.exif"), tagged = d.file("tagged.webp");
    // An Exif block of one IFD0 entry, tag 274.
    Bytes e = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0};
    // Completes the entry begun above: tag 0x0112 (274), type SHORT, one value. The value takes
    // the first two bytes of a four-byte field.
    le16(e, static_cast<std::uint32_t>(orientation));
    // Two bytes fill up the value field and four zeros say that no further directory follows.
    e.insert(e.end(), {0, 0, 0, 0, 0, 0});
    image_test::write_file(exif, e);
    // Starts from the untagged file on each pass, so the orientations do not pile up.
    run(fmt::format("webpmux -set exif {} {} -o {}", q(exif), q(webp), q(tagged)));
    EXPECT_EQ(probe_image_size(image_test::read_file(tagged)), size) << orientation;
  }
}

}  // namespace
