/*
 * Checks the conversion of PDF images between gray, RGB and CMYK, and the sorting of their filters
 * into classes. `raw_image` builds an uncompressed image in memory, `convert_image_colour` either
 * gives a new stream or declines, and `samples_of` decodes the new stream so that exact bytes can
 * be compared. JPEG input has its own test, with a wider tolerance because the coding is lossy.
 */
#include "create/image_colour.hpp"

#include "base_testing/read_file.hpp"
#include "base_testing/require.hpp"
#include "base_testing/run_command.hpp"
#include "base_testing/temp_dir.hpp"
#include "jpeg/jpeg.hpp"
#include "pdf/image_data.hpp"
#include "pdf/image_decode_budget.hpp"
#include "pdf_testing/small_pdf.hpp"

#include <gtest/gtest.h>

namespace {

using namespace varnosta::create;
namespace pdf = varnosta::pdf;
using pdf::CosObject;

// The data length isn't checked against the size, and the tests for short and long data rely on
// that.
pdf::CosStream raw_image(std::string_view space, int w, int h, pdf::ByteBuffer data) {
  pdf::CosDictionary dict;
  pdf::dict_set(dict, "Type", CosObject::name("XObject"));
  pdf::dict_set(dict, "Subtype", CosObject::name("Image"));
  pdf::dict_set(dict, "Width", CosObject::integer(w));
  pdf::dict_set(dict, "Height", CosObject::integer(h));
  pdf::dict_set(dict, "ColorSpace", CosObject::name(std::string(space)));
  pdf::dict_set(dict, "BitsPerComponent", CosObject::integer(8));
  return pdf::new_stream(std::move(dict), std::move(data));
}

pdf::ByteBuffer samples_of(const pdf::CosDocument& document, const pdf::CosStream& stream) {
  pdf::ImageDecodeBudget budget{1 << 28, 0};
  // `value()` throws if decoding fails, so a broken stream fails the test instead of being
  // compared as empty.
  return pdf::decode_image_xobject_data(budget, document, stream, 1 << 26).value();
}

TEST(ImageColour, PixelRules) {
  const pdf::CosDocument document = pdf::new_document();
  struct Case {
    std::string space;
    pdf::ByteBuffer pixels;
    ColourTarget target;
    pdf::ByteBuffer expected;
  };
  // For CMYK, black is 255 minus the largest component and is taken out of the other inks: red
  // (255, 0, 0) gives 0, 255, 255, 0. Gray is weighted: (299 * 10 + 587 * 20 + 114 * 30) / 1000 =
  // 18.15, stored as 18. Gray 200 needs only black, 255 - 200 = 55.
  const std::vector<Case> cases = {
      {"DeviceRGB", {255, 255, 255, 0, 0, 0, 255, 0, 0}, ColourTarget::Cmyk,
       {0, 0, 0, 0, 0, 0, 0, 255, 0, 255, 255, 0}},
      {"DeviceRGB", {10, 20, 30}, ColourTarget::Gray, {18}},
      {"DeviceGray", {200}, ColourTarget::Rgb, {200, 200, 200}},
      {"DeviceGray", {200}, ColourTarget::Cmyk, {0, 0, 0, 55}},
  };
  for (const auto& c : cases) {
    // Samples per pixel, which turn the byte count into a width: nine RGB bytes make a row of
    // three pixels.
    const int n = c.space == "DeviceRGB" ? 3 : 1;
    auto converted = convert_image_colour(document, raw_image(c.space, static_cast<int>(c.pixels.size()) / n, 1, c.pixels),
                                          c.target);
    ASSERT_TRUE(converted) << c.space;
    EXPECT_EQ(pdf::dict_get_name(converted->dict, "Filter"), "FlateDecode");
    EXPECT_EQ(samples_of(document, *converted), c.expected) << c.space;
  }
}

// Each case sets one entry on a gray image that would otherwise convert to RGB, so a refusal can
// only come from that entry.
TEST(ImageColour, LeftAlone) {
  const pdf::CosDocument document = pdf::new_document();
  struct Case {
    std::string key;
    CosObject value;
  };
  const std::vector<Case> cases = {
      {"ImageMask", CosObject::boolean(true)},
      {"Mask", CosObject::array({CosObject::integer(0), CosObject::integer(0)})},
      {"BitsPerComponent", CosObject::integer(1)},
      {"ColorSpace", CosObject::name("DeviceCMYK")},
      {"ColorSpace", CosObject::array({CosObject::name("Indexed"), CosObject::name("DeviceRGB"),
                                       CosObject::integer(0), CosObject::string("abc")})},
      {"Decode", CosObject::array({CosObject::integer(1), CosObject::integer(0)})},
      {"Filter", CosObject::name("CCITTFaxDecode")},
  };
  for (const auto& c : cases) {
    pdf::CosStream image = raw_image("DeviceGray", 2, 1, {1, 2});
    pdf::dict_set(image.dict, c.key, pdf::clone_object(c.value));
    EXPECT_FALSE(convert_image_colour(document, image, ColourTarget::Rgb)) << c.key;
  }
  // Same model: nothing to do. One byte short: left alone; one too many: used.
  EXPECT_FALSE(convert_image_colour(document, raw_image("DeviceGray", 2, 1, {1, 2}), ColourTarget::Gray));
  // Two RGB pixels need six bytes and five are given. In the next call one pixel needs three, and
  // the fourth byte, 99, has no effect on the result.
  EXPECT_FALSE(convert_image_colour(document, raw_image("DeviceRGB", 2, 1, {1, 2, 3, 4, 5}), ColourTarget::Gray));
  auto longer = convert_image_colour(document, raw_image("DeviceRGB", 1, 1, {10, 20, 30, 99}), ColourTarget::Gray);
  ASSERT_TRUE(longer);
  EXPECT_EQ(samples_of(document, *longer), (pdf::ByteBuffer{18}));
}

// The classes seen here are 0 for no filter or lossless ones, short names included, 1 for
// `DCTDecode` alone, and 2 for the rest: a JPEG behind another filter, JPEG 2000, or a value that
// isn't a name or an array.
TEST(ImageColour, FilterClasses) {
  auto classify = [](CosObject filter) {
    pdf::CosDictionary d;
    pdf::dict_set(d, "Filter", std::move(filter));
    return classify_image_filters(d);
  };
  auto names = [](std::initializer_list<const char*> list) {
    pdf::CosArray a;
    for (const char* n : list) a.push_back(CosObject::name(n));
    return CosObject::array(std::move(a));
  };
  EXPECT_EQ(classify(names({"FlateDecode", "DCTDecode"})), 2);
  EXPECT_EQ(classify(names({"DCTDecode"})), 1);
  EXPECT_EQ(classify(names({"A85", "Fl"})), 0);
  EXPECT_EQ(classify(names({})), 0);
  EXPECT_EQ(classify(CosObject::name("JPXDecode")), 2);
  EXPECT_EQ(classify(CosObject::integer(3)), 2);
  EXPECT_EQ(classify_image_filters({}), 0);
}

// One flat colour fills the picture, so any sample away from coding error shows the converted
// value. Gray output stays a JPEG, while CMYK output from the same image is Flate data.
TEST(ImageColour, JpegToGrayStaysJpeg) {
  TOLVANESK_REQUIRE_PROGRAM("convert");
  base_testing::TempDir dir;
  ASSERT_EQ(base_testing::run_command("cd " + base_testing::shell_quote(dir.path().string()) +
                                      " && convert -size 16x8 xc:'rgb(200,40,40)' -quality 95 p.jpg")
                .status,
            0);
  const auto jpeg = base_testing::read_file_bytes(dir.path() / "p.jpg");
  const pdf::CosDocument document = pdf::new_document();
  pdf::CosStream image = raw_image("DeviceRGB", 16, 8, jpeg);
  pdf::dict_set(image.dict, "Filter", CosObject::name("DCTDecode"));
  auto gray = convert_image_colour(document, image, ColourTarget::Gray);
  ASSERT_TRUE(gray);
  EXPECT_EQ(pdf::dict_get_name(gray->dict, "Filter"), "DCTDecode");
  EXPECT_EQ(pdf::dict_get_name(gray->dict, "ColorSpace"), "DeviceGray");
  auto decoded = varnosta::jpeg::decode_jpeg(gray->data.bytes(), {1 << 20, 1 << 24}, false, 0);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->components, 1);
  const auto& g = std::get<std::vector<std::uint8_t>>(decoded->samples);
  // 16 * 8 pixels with one component each.
  ASSERT_EQ(g.size(), 128u);
  // The expected gray is 87840 / 1000 = 87 in integer division; the margin of 6 allows for JPEG
  // loss on the way in and out.
  EXPECT_NEAR(g[40], (299 * 200 + 587 * 40 + 114 * 40) / 1000, 6);
  auto cmyk = convert_image_colour(document, image, ColourTarget::Cmyk);
  ASSERT_TRUE(cmyk);
  EXPECT_EQ(pdf::dict_get_name(cmyk->dict, "Filter"), "FlateDecode");
  EXPECT_EQ(samples_of(document, *cmyk).size(), 16u * 8u * 4u);

  // A ColorTransform that disagrees with the Adobe marker: left alone.
  std::vector<std::uint8_t> adobe = {0xFF, 0xD8, 0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  // The new header already has the start-of-image marker, so the first two bytes of the old file
  // are skipped. The Adobe segment ends in transform 1, which means YCbCr.
  adobe.insert(adobe.end(), jpeg.begin() + 2, jpeg.end());
  pdf::CosStream marked = raw_image("DeviceRGB", 16, 8, adobe);
  pdf::dict_set(marked.dict, "Filter", CosObject::name("DCTDecode"));
  pdf::CosDictionary parms;
  // Zero says that the samples are not transformed, against the 1 in the Adobe segment.
  pdf::dict_set(parms, "ColorTransform", CosObject::integer(0));
  pdf::dict_set(marked.dict, "DecodeParms", CosObject::dictionary(parms));
  EXPECT_FALSE(convert_image_colour(document, marked, ColourTarget::Gray));
}

}  // namespace
