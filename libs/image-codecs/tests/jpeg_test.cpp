/*
 * Tests JPEG reading and writing through decode_image and encode_image, with outside programs as
 * judges. The decoding tests make files with cjpeg, jpegtran or ImageMagick and compare the pixels
 * with what djpeg or ImageMagick gets from them. The encoding tests write synthetic gradients and
 * look at the result with djpeg, exiftool and the library's own read_jpeg_metadata. Comparisons
 * are exact where both sides should do the same arithmetic, and otherwise allow a stated number of
 * levels.
 */
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decode_image.hpp"
#include "image-codecs/encode_image.hpp"
#include "image-codecs/image_metadata.hpp"

#include "exif_builder.hpp"
#include "image_test_support.hpp"

#include <cstdlib>

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::q;
using image_test::run;
using L = ChannelLayout;
using S = SampleType;

// By default the picture is turned upright according to its Exif orientation; keep leaves it as
// stored.
std::expected<DecodedImage, ImageError> decode_jpeg_file(const Bytes& file, bool keep = false) {
  auto limits = image_test::generous_limits();
  limits.keep_orientation = keep;
  return decode_image(ImageFormat::Jpeg, file, limits);
}

Bytes pixels_of(const DecodedImage& image) { return Bytes(image.pixels().begin(), image.pixels().end()); }

// The largest difference between two sample buffers of one size.
int max_difference(const Bytes& a, const Bytes& b) {
  // Buffers of different size fail here, while the loop stops at the shorter one and so stays
  // within both.
  EXPECT_EQ(a.size(), b.size());
  int worst = 0;
  // The subtraction is done in int, so 3 - 250 gives 247 after abs and doesn't wrap around.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// A repeatable test picture: every channel has the same slopes but is shifted by 60, so swapped
// channels would show. Values wrap at 256: x = 70, y = 45, c = 2 gives 420, stored as 164. The
// picture thus has hard edges as well as smooth parts.
DecodedImage gradient(std::uint32_t w, std::uint32_t h, L layout) {
  const std::uint32_t n = channel_count(layout);
  // Widened before multiplying so that a large size can't overflow 32 bits.
  Bytes px(std::size_t{w} * h * n);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (std::uint32_t c = 0; c < n; ++c) px[(std::size_t{y} * w + x) * n + c] = static_cast<std::uint8_t>((x * 3 + y * 2 + c * 60) & 255);
    }
  }
  return image_test::make_image(w, h, layout, S::U8, std::move(px));
}

// A failed encoding is reported here and answered with an empty buffer, so the caller's next check
// fails too. The message is evaluated only when the expectation fails, which is why out.error()
// may be named on this line.
Bytes encode_jpeg(const DecodedImage& image, const EncodeOptions& options = {}) {
  auto out = encode_image(image, ImageFormat::Jpeg, options);
  EXPECT_TRUE(out.has_value()) << fmt_image_error(out.error());
  return out ? *out : Bytes{};
}

// Gray and colour files at three samplings, and their progressive and
// restart-marker copies, decode exactly as djpeg decodes them.
TEST(JpegDecode, EqualsDjpeg) {
  REQUIRE_TOOLS("convert", "cjpeg", "djpeg", "jpegtran");
  base_testing::TempDir dir;
  const char* const bases[][2] = {
      {"gray", "-grayscale"}, {"s11", "-sample 1x1"}, {"s21", "-sample 2x1"}, {"s22", "-sample 2x2"}};
  std::string command = "convert rose: " + q(dir / "rose.ppm") + " && ";
  std::vector<std::string> names;
  // Makes three files per base: as cjpeg writes it, progressive, and with restart markers.
  // jpegtran rearranges the coded coefficients without requantising them, so the copies test the
  // reading of the stream and not another picture.
  for (const auto& [name, option] : bases) {
    const std::string base = name;
    command += std::string("cjpeg ") + option + " " + q(dir / "rose.ppm") + " > " + q(dir / (base + ".jpg")) + " && ";
    command += "jpegtran -progressive " + q(dir / (base + ".jpg")) + " > " + q(dir / (base + "-p.jpg")) + " && ";
    command += "jpegtran -restart 1 " + q(dir / (base + ".jpg")) + " > " + q(dir / (base + "-r.jpg")) + " && ";
    for (const char* suffix : {"", "-p", "-r"}) names.push_back(base + suffix);
  }
  // A separate loop, so the references are made after all the JPEG files exist.
  for (const std::string& name : names) {
    command += "djpeg " + q(dir / (name + ".jpg")) + " > " + q(dir / (name + ".pnm")) + " && ";
  }
  run(command + "true");
  for (const std::string& name : names) {
    const auto image = decode_jpeg_file(image_test::read_file(dir / (name + ".jpg")));
    ASSERT_TRUE(image.has_value()) << name << ": " << fmt_image_error(image.error());
    const auto reference = image_test::parse_netpbm(image_test::read_file(dir / (name + ".pnm")));
    ASSERT_TRUE(reference.has_value()) << name;
    // The prefix also covers "gray-p" and "gray-r".
    EXPECT_EQ(image->layout(), name.starts_with("gray") ? L::Gray : L::Rgb) << name;
    EXPECT_EQ(image->width(), reference->width);
    EXPECT_EQ(image->height(), reference->height);
    // No tolerance: the raster must match byte for byte, including the upsampling of the reduced
    // chroma.
    EXPECT_EQ(pixels_of(*image), reference->raster) << name;
  }
  // Four bases times three variants; guards against the lists shrinking unnoticed.
  EXPECT_EQ(names.size(), 12U);
}

TEST(JpegDecode, CmykAndYcckComeBackAsWritten) {
  REQUIRE_TOOLS("convert");
  base_testing::TempDir dir;
  // ImageMagick writes CMYK as Adobe YCCK.
  run("convert rose: -colorspace CMYK " + q(dir / "ycck.jpg") + " && convert " + q(dir / "ycck.jpg") +
      " -depth 8 cmyk:" + q(dir / "ycck.cmyk"));
  const Bytes ycck = image_test::read_file(dir / "ycck.jpg");
  const JpegMetadata meta = read_jpeg_metadata(ycck);
  EXPECT_TRUE(meta.adobe_present);
  // Transform 2 in the Adobe segment means YCCK and 0, further down, means plain CMYK. Checking
  // both makes sure that the two colour paths are really taken.
  EXPECT_EQ(meta.adobe_transform, 2);
  const auto decoded = decode_jpeg_file(ycck);
  ASSERT_TRUE(decoded.has_value()) << fmt_image_error(decoded.error());
  EXPECT_EQ(decoded->layout(), L::Cmyk);
  EXPECT_LE(max_difference(pixels_of(*decoded), image_test::read_file(dir / "ycck.cmyk")), 1);

  // Our own CMYK files (plain Adobe CMYK through libjpeg-turbo) read back
  // the same in ImageMagick and here, and close to what was written.
  const DecodedImage source = gradient(64, 40, L::Cmyk);
  EncodeOptions options;
  // Top quality keeps the coding loss small enough for the bound of 4 levels below.
  options.jpeg_quality = 100;
  const Bytes file = encode_jpeg(source, options);
  image_test::write_file(dir / "plain.jpg", file);
  run("convert " + q(dir / "plain.jpg") + " -depth 8 cmyk:" + q(dir / "plain.cmyk"));
  const JpegMetadata plain = read_jpeg_metadata(file);
  EXPECT_TRUE(plain.adobe_present);
  EXPECT_EQ(plain.adobe_transform, 0);
  const auto back = decode_jpeg_file(file);
  ASSERT_TRUE(back.has_value());
  // Both readers start from the same file, so they must agree exactly; only the comparison with
  // the source has to allow for loss.
  EXPECT_EQ(pixels_of(*back), image_test::read_file(dir / "plain.cmyk"));
  EXPECT_LE(max_difference(pixels_of(*back), pixels_of(source)), 4);
}

TEST(JpegDecode, ScanDataAndTheOwnDecodersCodings) {
  REQUIRE_TOOLS("convert", "cjpeg", "djpeg");
  base_testing::TempDir dir;
  // One command prepares three inputs: a large baseline file to cut short, an arithmetic file with
  // djpeg's reading of it, and a large progressive file for the memory bound.
  run("convert -size 512x256 gradient:red-blue " + q(dir / "big.ppm") + " && cjpeg " + q(dir / "big.ppm") + " > " +
      q(dir / "big.jpg") + " && convert rose: " + q(dir / "rose.ppm") + " && cjpeg -arithmetic " +
      q(dir / "rose.ppm") + " > " + q(dir / "arith.jpg") + " && djpeg " + q(dir / "arith.jpg") + " > " +
      q(dir / "arith.pnm") + " && convert -size 2048x1024 gradient:red-blue " + q(dir / "wide.ppm") +
      " && cjpeg -sample 1x1 -progressive " + q(dir / "wide.ppm") + " > " + q(dir / "progressive.jpg"));
  const Bytes big = image_test::read_file(dir / "big.jpg");
  ASSERT_GT(big.size(), 1000U);
  // Cut inside the scan: enough data decodes, too little for the frame is refused.
  EXPECT_TRUE(decode_jpeg_file(Bytes(big.begin(), big.end() - 200)).has_value());
  std::size_t sos = 0;
  // Keeps the last match. Inside coded data an FF byte is followed by 00 or a restart marker, so
  // scan bytes can't be mistaken for this one.
  for (std::size_t i = 0; i + 1 < big.size(); ++i) {
    if (big[i] == 0xFF && big[i + 1] == 0xDA) sos = i;
  }
  ASSERT_NE(sos, 0U);
  // Steps over the marker and the segment, whose length includes its own two bytes. A scan header
  // for three components has length 12, so the data begins 14 bytes after sos.
  const std::size_t scan_start = sos + 2 + (std::size_t{big[sos + 2]} << 8 | big[sos + 3]);
  // Leaves 40 bytes of coded data for a 512x256 frame.
  const auto short_scan = decode_jpeg_file(Bytes(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(scan_start + 40)));
  ASSERT_FALSE(short_scan.has_value());
  EXPECT_EQ(fmt_image_error(short_scan.error()),
            "Jpeg: malformed data: the truncated scan is too short for the frame it declares");
  // Ends just before the scan marker, so the headers are complete and only the image data is
  // absent. That gives a different message from a scan that is too short.
  const auto no_scan = decode_jpeg_file(Bytes(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(sos)));
  EXPECT_EQ(fmt_image_error(no_scan.error()), "Jpeg: malformed data: the file ends before any image data");

  // Arithmetic coding goes to the library's own decoder, not to libjpeg
  // (whose integer transform differs from it by a few levels).
  const auto arith = decode_jpeg_file(image_test::read_file(dir / "arith.jpg"));
  ASSERT_TRUE(arith.has_value()) << fmt_image_error(arith.error());
  EXPECT_LE(max_difference(pixels_of(*arith), image_test::parse_netpbm(image_test::read_file(dir / "arith.pnm"))->raster),
            4);
  // An arithmetic frame whose scan holds no data at all.
  const Bytes empty_scan = {0xFF, 0xD8, 0xFF, 0xC9, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                            0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9};
  // The headers above are well formed and declare an 8x8 picture of one component, but the end
  // marker follows the scan header directly.
  EXPECT_EQ(fmt_image_error(decode_jpeg_file(empty_scan).error()), "Jpeg: malformed data: the file has no scan data");

  // A progressive file keeps all its coefficients: twice the output here,
  // which the working-memory bound refuses.
  DecodeLimits exact = image_test::generous_limits();
  // Exactly the size of the decoded picture, 6291456 bytes. With 1x1 sampling each of those
  // samples also has a 16-bit coefficient, another 12582912 bytes.
  exact.max_alloc = 2048 * 1024 * 3;
  const Bytes progressive = image_test::read_file(dir / "progressive.jpg");
  const auto refused = decode_image(ImageFormat::Jpeg, progressive, exact);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ImageErrorKind::LimitExceeded);
  // Three times the output is the picture and its coefficients together, 18874368 bytes, and that
  // is accepted.
  exact.max_alloc *= 3;
  EXPECT_TRUE(decode_image(ImageFormat::Jpeg, progressive, exact).has_value());

  DecodeLimits tight = image_test::generous_limits();
  // The big picture has 512 * 256 = 131072 pixels. The limit is on pixels, not on bytes.
  tight.max_pixels = 100000;
  EXPECT_EQ(fmt_image_error(decode_image(ImageFormat::Jpeg, big, tight).error()),
            "limit exceeded: 131072 pixels exceed max 100000");
}

TEST(JpegEncode, WhatDjpegSees) {
  REQUIRE_TOOLS("djpeg");
  base_testing::TempDir dir;
  DecodedImage rgb = gradient(70, 46, L::Rgb);
  // The fractional value has to be rounded: the file is expected to say 300x300, where cutting off
  // would give 299.
  rgb.metadata.resolution = Resolution::dpi(300, 299.6F);
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool subsampling;
    // Pieces of text that djpeg's report must contain; their order and the rest of the report
    // don't matter.
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"mode0", 0, true, {"Start Of Frame 0xc0", "Component 1: 2hx2v", "density 300x300  1"}},
      {"mode1", 1, false, {"Start Of Frame 0xc0", "Component 1: 1hx1v"}},
      {"mode2", 2, true, {"Start Of Frame 0xc2", "Component 1: 2hx2v"}},
  };
  for (const Case& c : cases) {
    EncodeOptions options;
    options.jpeg_mode = c.mode;
    options.chroma_subsampling = c.subsampling;
    image_test::write_file(dir / (std::string(c.name) + ".jpg"), encode_jpeg(rgb, options));
    // The order of the redirections matters: error output first joins the pipe, then the decoded
    // image goes to /dev/null. The other way round would throw the report away too.
    const std::string verbose =
        image_test::run_text("djpeg -verbose -verbose " + q(dir / (std::string(c.name) + ".jpg")) + " 2>&1 >/dev/null");
    for (const std::string& line : c.expected) EXPECT_NE(verbose.find(line), std::string::npos) << c.name << ": " << line;
    std::size_t scans = 0;
    // Each search begins one past the last hit, otherwise it would find the same place for ever.
    for (std::size_t at = verbose.find("Start Of Scan"); at != std::string::npos; at = verbose.find("Start Of Scan", at + 1)) ++scans;
    // The progressive mode must split this picture into four scans; the other two write a single
    // one.
    EXPECT_EQ(scans, c.mode == 2 ? 4U : 1U) << c.name;
  }
  // Mode 1 with 4:2:0 keeps the standard tables: the same file as mode 0.
  EncodeOptions zero, one;
  one.jpeg_mode = 1;
  EXPECT_EQ(encode_jpeg(rgb, zero), encode_jpeg(rgb, one));
  // With subsampling off in both, the modes do part ways, and mode 1 must give the strictly
  // smaller file.
  one.chroma_subsampling = zero.chroma_subsampling = false;
  EXPECT_LT(encode_jpeg(rgb, one).size(), encode_jpeg(rgb, zero).size());
  // Quality outside 1..100 is clamped.
  EncodeOptions low, lowest, high, highest;
  low.jpeg_quality = 0;
  lowest.jpeg_quality = 1;
  high.jpeg_quality = 150;
  highest.jpeg_quality = 100;
  EXPECT_EQ(encode_jpeg(rgb, low), encode_jpeg(rgb, lowest));
  EXPECT_EQ(encode_jpeg(rgb, high), encode_jpeg(rgb, highest));
  // Gray files are 4:4:4 whatever the option says; all decode again.
  const auto gray = decode_jpeg_file(encode_jpeg(gradient(30, 20, L::Gray)));
  ASSERT_TRUE(gray.has_value());
  EXPECT_EQ(gray->layout(), L::Gray);
}

TEST(JpegEncode, MetadataSegments) {
  REQUIRE_TOOLS("exiftool", "convert");
  base_testing::TempDir dir;
  DecodedImage rgb = gradient(40, 30, L::Rgb);
  rgb.metadata.resolution = Resolution::dpi(300, 300);
  // The Exif block deliberately disagrees with the image: orientation 6 and 72 dpi against 300 dpi
  // in the metadata. The encoder has to rewrite these entries, and exiftool must report 1 and 300.
  rgb.metadata.exif = image_test::ExifBuilder().short_entry(274, 6).rational_entry(282, 72, 1).rational_entry(283, 72, 1).build();
  rgb.metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                     "<rdf:Description xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='image/jpeg'/>"
                     "</rdf:RDF></x:xmpmeta>";
  // Too long for one JPEG segment, so the profile has to be split on writing and joined again on
  // reading.
  Bytes profile(70000, 3);
  rgb.icc_profile = profile;
  const Bytes file = encode_jpeg(rgb);
  image_test::write_file(dir / "out.jpg", file);
  // -n prints numbers instead of words and the three -s leave only the values, one to a line in
  // the order asked.
  EXPECT_EQ(image_test::run_text("exiftool -n -s -s -s -EXIF:Orientation -EXIF:XResolution -XMP-dc:Format " +
                                 q(dir / "out.jpg")),
            "1\n300\nimage/jpeg\n");
  // An outside reader joins the pieces first, so a mistake shared by our writer and reader can't
  // go unnoticed.
  run("exiftool -b -icc_profile " + q(dir / "out.jpg") + " > " + q(dir / "out.icc"));
  EXPECT_EQ(image_test::read_file(dir / "out.icc"), profile);
  const JpegMetadata meta = read_jpeg_metadata(file);
  EXPECT_EQ(meta.icc_profile, profile);
  EXPECT_EQ(meta.resolution, Resolution::dpi(300, 300));

  // CMYK files carry no JFIF segment; a resolution alone makes an Exif block.
  DecodedImage cmyk = gradient(40, 30, L::Cmyk);
  cmyk.metadata.resolution = Resolution::dpi(300, 300);
  const Bytes cmyk_file = encode_jpeg(cmyk);
  image_test::write_file(dir / "cmyk.jpg", cmyk_file);
  const std::string listing = image_test::run_text("exiftool -s -JFIF:all -EXIF:XResolution " + q(dir / "cmyk.jpg"));
  EXPECT_EQ(listing.find("JFIF"), std::string::npos) << listing;
  EXPECT_NE(listing.find("300"), std::string::npos) << listing;
  run("convert " + q(dir / "cmyk.jpg") + " -depth 8 cmyk:" + q(dir / "cmyk.raw"));
  // The bound is wider than in the decoding test because this file is written at the default
  // quality.
  EXPECT_LE(max_difference(image_test::read_file(dir / "cmyk.raw"), pixels_of(cmyk)), 16);

  // Without keep_metadata only the profile is written.
  EncodeOptions bare;
  bare.keep_metadata = false;
  const JpegMetadata none = read_jpeg_metadata(encode_jpeg(rgb, bare));
  EXPECT_FALSE(none.exif.has_value());
  EXPECT_FALSE(none.xmp.has_value());
  // The profile stays because the meaning of the colours depends on it.
  EXPECT_EQ(none.icc_profile, profile);
  EXPECT_FALSE(none.resolution.present());
}

TEST(JpegEncode, SizesLayoutsAndLargeMetadata) {
  // JPEG stores each dimension in 16 bits, so a width of 70000 can't be written.
  const DecodedImage wide = gradient(70000, 10, L::Gray);
  EXPECT_EQ(fmt_image_error(encode_image(wide, ImageFormat::Jpeg, {}).error()),
            "Jpeg: encode failed: dimensions exceed 65535x65535");
  const DecodedImage empty = image_test::make_image(0, 5, L::Gray, S::U8, {});
  // Both formats give the same text without a format name.
  for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png}) {
    EXPECT_EQ(fmt_image_error(encode_image(empty, f, {}).error()), "invalid image: cannot encode an empty image");
  }

  // JPEG has no place for alpha, so the layouts with alpha lose it, and Lab is converted to Rgb.
  const std::pair<L, L> layouts[] = {{L::Rgba, L::Rgb}, {L::CmykA, L::Cmyk}, {L::Lab, L::Rgb}, {L::GrayA, L::Gray}};
  for (const auto& [from, to] : layouts) {
    const auto back = decode_jpeg_file(encode_jpeg(gradient(16, 16, from)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->layout(), to) << layout_name(from);
  }

  DecodedImage image = gradient(16, 16, L::Rgb);
  // A segment holds 65519 profile bytes: 65535 less 2 for the length and 14 for the profile
  // header. 254 full pieces, 16641826 bytes, are still accepted, and the byte added below is one
  // too many.
  image.icc_profile = Bytes(254 * 65519, 1);
  EXPECT_TRUE(encode_image(image, ImageFormat::Jpeg, {}).has_value());
  image.icc_profile->push_back(1);
  EXPECT_EQ(fmt_image_error(encode_image(image, ImageFormat::Jpeg, {}).error()),
            fmt::format("Jpeg: encode failed: ICC profile exceeds maximum allowed data length: {}", 254 * 65519 + 1));
  // Without this the oversized profile would make the following encodings fail before the XMP
  // could be examined.
  image.icc_profile.reset();

  // A packet whose bulk is a DocumentAncestors element shrinks enough; one
  // that stays too large is left out.
  const std::string ancestors = "<photoshop:DocumentAncestors><rdf:Bag>" + std::string(70000, 'a') +
                                "</rdf:Bag></photoshop:DocumentAncestors>";
  // The large element alone exceeds what one segment can hold. It must go as a whole, while the
  // elements around it come back unchanged.
  image.metadata.xmp = "<x:xmpmeta><rdf:Description>" + ancestors + "<dc:keep/></rdf:Description></x:xmpmeta>";
  const auto kept = read_jpeg_metadata(encode_jpeg(image)).xmp;
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(*kept, "<x:xmpmeta><rdf:Description><dc:keep/></rdf:Description></x:xmpmeta>");
  // Here the bulk is not in an element that may be removed. The packet is dropped, yet the
  // encoding itself still succeeds.
  image.metadata.xmp = "<x:xmpmeta>" + std::string(70000, 'b') + "</x:xmpmeta>";
  EXPECT_FALSE(read_jpeg_metadata(encode_jpeg(image)).xmp.has_value());
  // The namespace prefix is free, and both the self-closing form and spaces before the closing
  // bracket are understood.
  EXPECT_EQ(trim_xmp_for_jpeg("<a><x:TextLayers/><y:TextLayers >z</y:TextLayers ></a>"), "<a></a>");
  // A name without a prefix, or one that merely begins with TextLayers, is left alone.
  EXPECT_EQ(trim_xmp_for_jpeg("<a><TextLayers/><x:TextLayersX/></a>"), "<a><TextLayers/><x:TextLayersX/></a>");
}

}  // namespace
