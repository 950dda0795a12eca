/*
 * Tests the image record's size and limit checks, the conversion between layouts and sample types,
 * and the half-float routines. The conversion tests build one-row images from byte lists, run
 * convert_image and compare the raw bytes, along with what happens to the profile, notes, extra
 * planes and colour description. Samples wider than 8 bits are written in the machine's own byte
 * order, which is how the pixel buffers hold them. The half-float test checks the software
 * routines against the F16C ones where the processor has them, and against fixed values
 * everywhere.
 */
#include "image-codecs/convert_image.hpp"
#include "image-codecs/decoded_image.hpp"
#include "image-codecs/half_float.hpp"

#include "half_float_software.hpp"
#include "image_test_support.hpp"

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace varnosta::image;
using image_test::Bytes;
using image_test::make_image;
using L = ChannelLayout;
using S = SampleType;

// Turns success into "ok", so that passing and failing checks can share one table of texts.
std::string message_of(const std::expected<void, ImageError>& r) { return r ? "ok" : fmt_image_error(r.error()); }

TEST(DecodedImage, SizeChecksAndTheirTexts) {
  auto wrong = check_image_size(10, 10, L::Rgb, S::U8, Bytes(100));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ImageErrorKind::InvalidImage);
  EXPECT_EQ(fmt_image_error(wrong.error()), "invalid image: buffer has 100 bytes, expected 300 for 10x10 Rgb U8");
  // The true size is about 1.8e19 pixels times 20 bytes, beyond 64 bits. The empty buffer shows
  // that the overflow is reported, not a size mismatch.
  auto overflow = check_image_size(4294967295U, 4294967295U, L::CmykA, S::F32, Bytes());
  EXPECT_EQ(fmt_image_error(overflow.error()),
            "invalid image: the size of a 4294967295x4294967295 CmykA F32 image overflows the native size type");
  auto ok = check_image_size(2, 1, L::GrayA, S::U16, Bytes(8));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->bytes_per_pixel(), 4U);
  EXPECT_FALSE(ok->metadata.resolution.present());
  EXPECT_FALSE(ok->icc_profile.has_value());

  // The first four numbers are the most pixels, the most bytes, and the largest width and height,
  // as the texts below show.
  const DecodeLimits limits{16000000, 1000, 65535, 65535, false};
  // Several rows sit right on a limit: 10 * 10 * 10 is exactly the 1000 bytes allowed, and 11
  // fails. 70000x70000 breaks both the side and the pixel limit, and the side is reported. An
  // expansion may reach 1048576 plus file size times ratio, here 1000 more. In the last row that
  // product is 2^70, which must saturate: wrapped to 64 bits it would be 0 and the row would be
  // refused.
  const std::pair<std::expected<void, ImageError>, std::string> cases[] = {
      {check_dimensions(limits, 0, 5), "invalid image: zero-sized image 0x5"},
      {check_dimensions(limits, 70000, 70000), "limit exceeded: dimensions 70000x70000 exceed max 65535x65535"},
      {check_dimensions(limits, 4096, 4096), "limit exceeded: 16777216 pixels exceed max 16000000"},
      {check_alloc(limits, 10, 10, 10), "ok"},
      {check_alloc(limits, 10, 10, 11), "limit exceeded: 1100 bytes exceed max_alloc 1000"},
      {check_decode_limits(limits, 10, 10, L::Rgb, S::U16), "ok"},
      {check_decode_limits(limits, 20, 10, L::Rgb, S::U16), "limit exceeded: 1200 bytes exceed max_alloc 1000"},
      {check_expansion(1048576 + 1000, 10, 100), "ok"},
      {check_expansion(1048576 + 1001, 10, 100), "limit exceeded: a 10 byte file cannot hold 1049577 bytes of image data"},
      {check_expansion(std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 40, std::uint64_t{1} << 30), "ok"},
  };
  for (const auto& [result, text] : cases) EXPECT_EQ(message_of(result), text);
}

// Copies the values in native byte order, so the expected bytes match the buffers on any machine.
Bytes u16s(std::initializer_list<std::uint16_t> values) {
  Bytes out(values.size() * 2);
  std::size_t i = 0;
  for (std::uint16_t v : values) std::memcpy(out.data() + 2 * i++, &v, 2);
  return out;
}

Bytes f32s(std::initializer_list<float> values) {
  Bytes out(values.size() * 4);
  std::size_t i = 0;
  for (float v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
  return out;
}

// Goes through the library's own narrowing, so the values used should be exact halves, as 0.5 and
// 0.25 are.
Bytes f16s(std::initializer_list<float> values) {
  Bytes out(values.size() * 2);
  std::size_t i = 0;
  for (float v : values) {
    const std::uint16_t h = f32_to_f16(v);
    std::memcpy(out.data() + 2 * i++, &h, 2);
  }
  return out;
}

// One row of the conversion table. The pixels form an image one row high, and `keeps_icc` says
// whether the profile should survive.
struct ConvertCase {
  const char* name;
  L from_layout;
  S from_type;
  Bytes pixels;
  L to_layout;
  S to_type;
  Bytes expected;
  bool keeps_icc;
};

TEST(ConvertImage, PathsAndTheirResults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Added alpha is opaque in the target type: 255, 65535, 0x3C00 (1.0 as a half) or 1.0. Narrowing
  // rounds: 129 / 257 is just above one half and gives 1, 128 / 257 just below and gives 0. A
  // float 0.5 becomes 127.5, rounded up to 128. Red gives 54, from 255 * 0.2126. The profile goes
  // when the colour family changes, since it describes the old one, but stays when only alpha or
  // the sample type does.
  const ConvertCase cases[] = {
      {"alpha appended, U8", L::Rgb, S::U8, {1, 2, 3}, L::Rgba, S::U8, {1, 2, 3, 255}, true},
      {"alpha appended, U16", L::Gray, S::U16, u16s({7}), L::GrayA, S::U16, u16s({7, 65535}), true},
      {"alpha appended, F16", L::Gray, S::F16, u16s({0x3800}), L::GrayA, S::F16, u16s({0x3800, 0x3C00}), true},
      {"alpha appended, F32", L::Cmyk, S::F32, f32s({0, 0, 0, 0}), L::CmykA, S::F32, f32s({0, 0, 0, 0, 1}), true},
      {"gray U16 to RGB U8", L::Gray, S::U16, u16s({65535, 129, 128}), L::Rgb, S::U8,
       {255, 255, 255, 1, 1, 1, 0, 0, 0}, false},
      {"alpha dropped bit for bit", L::Rgba, S::U16, u16s({1, 2, 65534, 9}), L::Rgb, S::U16, u16s({1, 2, 65534}), true},
      {"U8 to U16 times 257", L::GrayA, S::U8, {1, 255}, L::GrayA, S::U16, u16s({257, 65535}), true},
      {"GrayA F16 to Gray U8", L::GrayA, S::F16, f16s({0.5F, 0.25F}), L::Gray, S::U8, {128}, true},
      {"pure red to gray", L::Rgb, S::U8, {255, 0, 0}, L::Gray, S::U8, {54}, false},
      {"black and white to CMYK", L::Rgb, S::U8, {0, 0, 0, 255, 255, 255}, L::Cmyk, S::U8,
       {0, 0, 0, 255, 0, 0, 0, 0}, false},
      {"CMYK to RGB", L::Cmyk, S::U8, {0, 0, 0, 0, 0, 0, 0, 255}, L::Rgb, S::U8, {255, 255, 255, 0, 0, 0}, false},
      {"CMYK alpha carried", L::CmykA, S::U8, {0, 0, 0, 0, 77}, L::Rgba, S::U8, {255, 255, 255, 77}, false},
      {"NaN to 0", L::Gray, S::F32, f32s({nan}), L::Gray, S::U8, {0}, true},
      {"floats clamped", L::Rgb, S::F32, f32s({-1.0F, 2.0F, 0.5F}), L::Rgb, S::U16, u16s({0, 65535, 32768}), true},
      {"lab white to RGB", L::Lab, S::F32, f32s({1.0F, 128.0F / 255, 128.0F / 255}), L::Rgb, S::U8,
       {255, 255, 255}, false},
  };
  for (const ConvertCase& c : cases) {
    // The width follows from the byte count: three U16 gray samples are 6 bytes at 2 per pixel, so
    // 3 pixels.
    DecodedImage source = make_image(static_cast<std::uint32_t>(c.pixels.size() / bytes_per_pixel(c.from_layout, c.from_type)), 1,
                                     c.from_layout, c.from_type, c.pixels);
    // The profile bytes are a dummy; the test looks only at whether a profile is still there.
    source.icc_profile = Bytes{1, 2, 3};
    source.notes.push_back(FidelityNote{FidelityNoteKind::FirstFrameOnly, ImageFormat::Gif, {1, 3, 0, 0}});
    const DecodedImage out = convert_image(source, c.to_layout, c.to_type);
    EXPECT_EQ(out.layout(), c.to_layout) << c.name;
    EXPECT_EQ(out.sample_type(), c.to_type) << c.name;
    EXPECT_EQ(Bytes(out.pixels().begin(), out.pixels().end()), c.expected) << c.name;
    EXPECT_EQ(out.icc_profile.has_value(), c.keeps_icc) << c.name;
    EXPECT_EQ(out.notes, source.notes) << c.name;
  }
}

TEST(ConvertImage, LabRoundTripAndExtraPlanes) {
  const DecodedImage white = make_image(1, 1, L::Rgb, S::F32, f32s({1, 1, 1}));
  const DecodedImage lab = convert_image(white, L::Lab, S::F32);
  const auto v = samples_to_float(lab.pixels(), S::F32);
  // White has full lightness and neutral colour axes, and neutral is stored as 128/255. The axes
  // get a wider tolerance than the lightness.
  EXPECT_NEAR(v[0], 1.0F, 1e-4);
  EXPECT_NEAR(v[1], 128.0F / 255, 2e-3);
  EXPECT_NEAR(v[2], 128.0F / 255, 2e-3);

  // The first plane narrows together with the image, 257 and 514 becoming 1 and 2, while the
  // second has to come through byte for byte.
  DecodedImage deep = make_image(2, 1, L::Gray, S::U16, u16s({0, 65535}));
  deep.metadata.extra_planes.push_back(ExtraSamplePlane{u16s({257, 514}), 1, 2});
  deep.metadata.extra_planes.push_back(ExtraSamplePlane{Bytes{9, 9, 9}, 2, 0});
  const DecodedImage narrow = convert_image(deep, L::Gray, S::U8);
  ASSERT_EQ(narrow.metadata.extra_planes.size(), 2U);
  EXPECT_EQ(narrow.metadata.extra_planes[0].samples, (Bytes{1, 2}));
  EXPECT_EQ(narrow.metadata.extra_planes[1].samples, (Bytes{9, 9, 9}));

  // Same layout and type: everything kept.
  deep.colour_description = ColourDescription{1, 2};
  EXPECT_EQ(convert_image(deep, L::Gray, S::U16).colour_description, deep.colour_description);
  // A change of layout alone is enough to drop the colour description, even with the sample type
  // kept.
  EXPECT_FALSE(convert_image(deep, L::Rgb, S::U16).colour_description.has_value());
}

TEST(ConvertImage, EmbeddingForms) {
  const DecodedImage gray = make_image(2, 1, L::Gray, S::U8, {10, 200});
  // The result is RGBA with 8 bits: gray is repeated over three channels and alpha is 255.
  EXPECT_EQ(convert_decoded_image(gray), (Bytes{10, 10, 10, 255, 200, 200, 200, 255}));
  EXPECT_FALSE(image_samples_u16(gray).has_value());
  const DecodedImage rgb16 = make_image(1, 1, L::Rgb, S::U16, u16s({1, 2, 3}));
  EXPECT_EQ(image_samples_u16(rgb16), (std::vector<std::uint16_t>{1, 2, 3}));
  DecodedImage cmyk = make_image(1, 1, L::Cmyk, S::U8, {1, 2, 3, 4});
  // take_pixels is handed the image by move, so `cmyk` must not be read after this line.
  EXPECT_EQ(take_pixels(std::move(cmyk)), (Bytes{1, 2, 3, 4}));
}

TEST(HalfFloat, HardwareAndSoftwareAgreeOnEveryHalf) {
  using namespace varnosta::image::detail;
  const bool hardware = have_f16c();
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const auto half = static_cast<std::uint16_t>(h);
    const float soft = f16_to_f32_software(half);
    if (hardware) {
      // Bits are compared instead of floats, because NaN never equals itself and -0 equals +0.
      ASSERT_EQ(std::bit_cast<std::uint32_t>(soft), std::bit_cast<std::uint32_t>(f16_to_f32_f16c(half))) << h;
    }
    // Widening is exact, so narrowing gives the half back (NaNs quieted).
    const std::uint16_t back = f32_to_f16_software(soft);
    // A NaN has all exponent bits set and a non-zero fraction. Narrowing sets its top fraction
    // bit, so 0x7C01 comes back as 0x7E01.
    const bool is_nan = (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0;
    ASSERT_EQ(back, is_nan ? (half | 0x200) : half) << h;
    if (hardware) {
      ASSERT_EQ(back, f32_to_f16_f16c(soft)) << h;
    }
  }
  // Narrowing of floats between the halves: ties go to even, overflow to
  // infinity, underflow to signed zero.
  std::uint32_t state = 12345;
  for (int i = 0; i < 200000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same bit patterns on each run, so a
    // failure can be repeated from the printed state.
    state = state * 1664525U + 1013904223U;
    const float f = std::bit_cast<float>(state);
    if (hardware) {
      ASSERT_EQ(f32_to_f16_software(f), f32_to_f16_f16c(f)) << std::hex << state;
    }
  }
  // The largest half is 65504. 65520 lies midway to 65536, and the tie goes to infinity; 65519
  // still rounds down.
  EXPECT_EQ(f32_to_f16_software(65520.0F), 0x7C00);
  EXPECT_EQ(f32_to_f16_software(65519.0F), 0x7BFF);
  EXPECT_EQ(f32_to_f16_software(std::bit_cast<float>(0x33000000U)), 0);       // half the smallest subnormal
  EXPECT_EQ(f32_to_f16_software(std::bit_cast<float>(0x33000001U)), 1);
  EXPECT_EQ(f32_to_f16_software(-1e-10F), 0x8000);
  EXPECT_EQ(f32_to_f16_software(1.0F + 1.0F / 2048), 0x3C00);  // tie to even
  // The value is midway between 0x3C01 and 0x3C02, so the tie goes up to the even one; the line
  // above ties downwards.
  EXPECT_EQ(f32_to_f16_software(1.0F + 3.0F / 2048), 0x3C02);
}

}  // namespace
