/*
 * Checks that finish_decoded_image() turns the pixels together with the metadata that describes
 * them, and that keep_orientation leaves the stored pixel order alone. The first two tests feed it
 * tiny images whose pixels carry their own reading-order number, so an expected result is just a
 * list of numbers. The last test takes the whole path through decode_image() with real JPEG files,
 * using the output of command-line tools as the reference for both pixels and size.
 */
#include "image-codecs/decode_image.hpp"
#include "image-codecs/image_metadata.hpp"
#include "image-codecs/orientation.hpp"

#include "exif_builder.hpp"
#include "image_test_support.hpp"

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::q;
using image_test::run;
using L = ChannelLayout;
using S = SampleType;

DecodeLimits limits(bool keep = false) {
  auto l = image_test::generous_limits();
  l.keep_orientation = keep;
  return l;
}

// A 3 x 2 image whose pixel k (in reading order) has every byte k + 1.
DecodedImage numbered(L layout, S type) {
  // The 3 x 2 shape is not square, so a turn that swaps the axes also shows in width and height.
  const std::uint32_t bpp = bytes_per_pixel(layout, type);
  Bytes px;
  for (std::uint8_t k = 1; k <= 6; ++k) px.insert(px.end(), bpp, k);
  return image_test::make_image(3, 2, layout, type, std::move(px));
}

// The pixel numbers of an image made by numbered().
Bytes order_of(const DecodedImage& image) {
  Bytes out;
  // One byte per pixel is enough, because numbered() gives all bytes of a pixel the same value.
  // The step is the image's own pixel size, so the same code reads 1-byte and 20-byte pixels.
  for (std::size_t i = 0; i < image.pixels().size(); i += image.bytes_per_pixel()) out.push_back(image.pixels()[i]);
  return out;
}

TEST(Orientation, EveryOrientationOnEveryPixelSize) {
  // Source 1 2 3 / 4 5 6, turned as each orientation asks.
  const std::pair<std::uint16_t, Bytes> orders[] = {
      {1, {1, 2, 3, 4, 5, 6}}, {2, {3, 2, 1, 6, 5, 4}}, {3, {6, 5, 4, 3, 2, 1}}, {4, {4, 5, 6, 1, 2, 3}},
      {5, {1, 4, 2, 5, 3, 6}}, {6, {4, 1, 5, 2, 6, 3}}, {7, {6, 3, 5, 2, 4, 1}}, {8, {3, 6, 2, 5, 1, 4}},
      {0, {1, 2, 3, 4, 5, 6}}, {9, {1, 2, 3, 4, 5, 6}}};
  std::set<std::uint32_t> sizes;
  // The casts rely on the enumerators of both enums being numbered from 0 without gaps; a layout
  // or sample type added to the library needs a higher bound here.
  for (int l = 0; l < 8; ++l) {
    for (int t = 0; t < 4; ++t) {
      const auto layout = static_cast<L>(l);
      const auto type = static_cast<S>(t);
      sizes.insert(bytes_per_pixel(layout, type));
      for (const auto& [orientation, expected] : orders) {
        auto turned = finish_decoded_image(numbered(layout, type), orientation, limits());
        ASSERT_TRUE(turned.has_value());
        EXPECT_EQ(order_of(*turned), expected) << orientation << " " << layout_name(layout) << sample_type_name(type);
        const bool transposed = orientation >= 5 && orientation <= 8;
        EXPECT_EQ(turned->width(), transposed ? 2U : 3U);
        EXPECT_EQ(turned->height(), transposed ? 3U : 2U);
      }
    }
  }
  // Guards the loops themselves: one to five channels of 1, 2 or 4 bytes give exactly these sizes,
  // the largest being 5 x 4 = 20. A pixel size that appears or disappears fails here.
  EXPECT_EQ(sizes, (std::set<std::uint32_t>{1, 2, 3, 4, 5, 6, 8, 10, 12, 16, 20}));
}

TEST(Orientation, MetadataPlanesResolutionAndLimits) {
  DecodedImage image = numbered(L::Gray, S::U8);
  // Exif and XMP both say 6, so the checks below can tell whether each of them was rewritten.
  image.metadata.exif = image_test::ExifBuilder().short_entry(274, 6).build();
  image.metadata.xmp = "<d tiff:Orientation='6'/>";
  image.metadata.resolution = Resolution::dpi(100, 200);
  image.metadata.extra_planes.push_back(ExtraSamplePlane{{1, 2, 3, 4, 5, 6}, 1, 2});
  // Two bytes cannot cover six pixels, so this plane has to come through unchanged, while the
  // six-sample plane above turns with the image.
  image.metadata.extra_planes.push_back(ExtraSamplePlane{{9, 9}, 2, 0});
  image.icc_profile = Bytes{5};
  const DecodedImage before = numbered(L::Gray, S::U8);

  auto kept = finish_decoded_image(numbered(L::Gray, S::U8), 6, limits(true));
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(order_of(*kept), order_of(before));

  // The image is moved from here and must not be read afterwards.
  auto turned = finish_decoded_image(std::move(image), 6, limits());
  ASSERT_TRUE(turned.has_value());
  // With the pixels upright the tag has to become 1, or a viewer that honours it would turn the
  // picture a second time.
  EXPECT_EQ(exif_orientation(*turned->metadata.exif), 1);
  EXPECT_EQ(turned->metadata.xmp, "<d tiff:Orientation='1'/>");
  // The axes have swapped, so the horizontal and vertical resolutions swap with them.
  EXPECT_EQ(turned->metadata.resolution, Resolution::dpi(200, 100));
  EXPECT_EQ(turned->metadata.extra_planes[0].samples, (Bytes{4, 1, 5, 2, 6, 3}));
  EXPECT_EQ(turned->metadata.extra_planes[1].samples, (Bytes{9, 9}));
  EXPECT_EQ(turned->icc_profile, Bytes{5});

  // Orientations outside 2 to 8 leave the metadata alone too.
  DecodedImage nine = numbered(L::Gray, S::U8);
  nine.metadata.xmp = "<d tiff:Orientation='6'/>";
  // The orientation argument decides, not the 6 in the XMP text.
  EXPECT_EQ(finish_decoded_image(std::move(nine), 9, limits())->metadata.xmp, "<d tiff:Orientation='6'/>");

  // The turned size is checked too.
  DecodeLimits narrow = limits();
  narrow.max_width = 200;
  narrow.max_height = 400;
  // 100 x 300 fits into 200 x 400 as it stands, but orientation 6 makes it 300 wide, which the
  // next check expects to be refused.
  EXPECT_TRUE(finish_decoded_image(image_test::make_image(100, 300, L::Gray, S::U8, Bytes(30000)), 1, narrow));
  EXPECT_EQ(fmt_image_error(finish_decoded_image(image_test::make_image(100, 300, L::Gray, S::U8, Bytes(30000)), 6,
                                                 narrow).error()),
            "limit exceeded: dimensions 300x100 exceed max 200x400");
  // One byte below the 100 x 300 x 1 = 30000 the image holds; the limit applies even though
  // orientation 1 turns nothing.
  narrow.max_alloc = 29999;
  EXPECT_EQ(fmt_image_error(finish_decoded_image(image_test::make_image(100, 300, L::Gray, S::U8, Bytes(30000)), 1,
                                                 narrow).error()),
            "limit exceeded: 30000 bytes exceed max_alloc 29999");
}

// exiftool's Orientation on a JPEG: decoding turns it as pamflip does, and
// the metadata says 1 afterwards; with keep_orientation it is djpeg's.
TEST(Orientation, JpegFilesTurnAsPamflipTurnsThem) {
  REQUIRE_TOOLS("convert", "cjpeg", "djpeg", "exiftool", "pamflip");
  base_testing::TempDir dir;
  // Entry n - 2 undoes orientation n. pamflip rotates counterclockwise, so the clockwise quarter
  // turn of orientation 6 is -r270.
  const char* const flips[] = {"-lr", "-r180", "-tb", "-transpose", "-r270", "-xform=transpose,leftright,topbottom",
                               "-r90"};
  // The setup is one shell command whose steps are joined by &&, so a failing step stops the rest;
  // each piece ends in && and the final "true" closes the chain.
  std::string command = "convert rose: " + q(dir / "rose.ppm") + " && cjpeg -sample 1x1 " + q(dir / "rose.ppm") +
                        " > " + q(dir / "rose.jpg") + " && djpeg " + q(dir / "rose.jpg") + " > " + q(dir / "rose.pnm") +
                        " && ";
  for (int n = 2; n <= 8; ++n) {
    const auto jpg = dir / fmt::format("o{}.jpg", n);
    // The # makes exiftool take the plain number instead of a description. Exif and XMP both
    // receive n, so decoding has to reset both.
    command += "cp " + q(dir / "rose.jpg") + " " + q(jpg) + " && exiftool -q -overwrite_original -EXIF:Orientation#=" +
               std::to_string(n) + " -XMP-tiff:Orientation#=" + std::to_string(n) + " " + q(jpg) + " && pamflip " +
               flips[n - 2] + " " + q(dir / "rose.pnm") + " > " + q(dir / fmt::format("o{}.pnm", n)) + " && ";
  }
  run(command + "true");
  const auto stored = image_test::parse_netpbm(image_test::read_file(dir / "rose.pnm"));
  ASSERT_TRUE(stored.has_value());
  for (int n = 2; n <= 8; ++n) {
    const Bytes file = image_test::read_file(dir / fmt::format("o{}.jpg", n));
    const auto turned = decode_image(ImageFormat::Jpeg, file, limits());
    ASSERT_TRUE(turned.has_value()) << n;
    const auto reference = image_test::parse_netpbm(image_test::read_file(dir / fmt::format("o{}.pnm", n)));
    ASSERT_TRUE(reference.has_value());
    EXPECT_EQ(turned->width(), reference->width) << n;
    EXPECT_TRUE(std::ranges::equal(turned->pixels(), reference->raster)) << n;
    // Both blocks are dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(turned->metadata.exif && turned->metadata.xmp);
    EXPECT_EQ(exif_orientation(*turned->metadata.exif), 1) << n;
    // XMP may hold the property as an element or as an attribute in either kind of quotes; the old
    // number must be gone from all three spellings. As n starts at 2, the new value 1 cannot match
    // by accident.
    EXPECT_EQ(turned->metadata.xmp->find("tiff:Orientation>" + std::to_string(n)), std::string::npos) << n;
    EXPECT_EQ(turned->metadata.xmp->find("tiff:Orientation='" + std::to_string(n)), std::string::npos) << n;
    EXPECT_EQ(turned->metadata.xmp->find("tiff:Orientation=\"" + std::to_string(n)), std::string::npos) << n;

    const auto as_stored = decode_image(ImageFormat::Jpeg, file, limits(true));
    ASSERT_TRUE(as_stored.has_value());
    EXPECT_TRUE(std::ranges::equal(as_stored->pixels(), stored->raster)) << n;
    EXPECT_EQ(exif_orientation(*as_stored->metadata.exif), n);
  }
}

}  // namespace
