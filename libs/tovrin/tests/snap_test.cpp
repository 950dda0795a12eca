/*
 * Checks how images are placed on whole device pixels, from the bare arithmetic up to finished
 * pages. The first test gives transforms straight to snap_plan, and the next two feed small sample
 * arrays to the reducing, merging and enlarging functions and compare the bytes that come back.
 * The last one writes images and masks as hex text into one-page PDFs, renders them and probes
 * single pixels, with pdftoppm drawing the same bytes as a second opinion where it is installed.
 * The tests share no state, and the hex, image and mask helpers serve the page test alone.
 */
#include "pixels.hpp"
#include "render_support.hpp"
#include "snap.hpp"

#include <base_testing/read_file.hpp>
#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace tovrin {
namespace {

using interpret::Matrix;

// Each row is a pure calculation with no drawing: a transform, a source size and a target size go
// in, and either a plan or nothing comes out.
TEST(SnapPlan, AxisAlignedAndQuarterTurnedTransforms) {
  struct Case {
    const char* name;
    // Takes source pixels, not the unit square, to the device: a scale of 0.25 on 64 columns spans
    // 16 device pixels.
    Matrix t;
    // `w` and `h` are the source size, `tw` and `th` the size the image is to be reduced to.
    std::uint32_t w, h, tw, th;
    bool planned;
    // The planned size counts along the image's own columns and rows, so under a quarter turn `pw`
    // is a height on the device.
    std::uint32_t pw, ph;
    // Whole-number placement of the planned image: its linear part holds only 0, 1 and -1, and its
    // offset is the pixel edge where the image's first corner lands. A flipped axis therefore
    // starts at the far edge, as 40 does for rows running from 40 down to 32.
    Matrix to_device;
  };
  const double nan = std::nan("");
  // The plan covers every pixel the image touches. In the first row x runs from 10.3 to 26.3, so
  // pixels 10 to 26 make 17, and y runs from 20.6 to 28.6, which makes 9. An overhang of 0.0000001
  // does not add a pixel. An image 0.4 pixels wide still gets one column, while one 0.0000001 wide
  // gets no plan. A span of 17 against a target of 16 is accepted; 16 against 13 is not.
  const Case cases[] = {
      {"upright", {0.25, 0, 0, 0.25, 10.3, 20.6}, 64, 32, 16, 8, true, 17, 9, {1, 0, 0, 1, 10, 20}},
      {"on whole pixels", {0.25, 0, 0, 0.25, 10, 20.0000001}, 64, 32, 16, 8, true, 16, 8, {1, 0, 0, 1, 10, 20}},
      {"flipped rows", {0.25, 0, 0, -0.25, 10, 40}, 64, 32, 16, 8, true, 16, 8, {1, 0, 0, -1, 10, 40}},
      {"flipped columns", {-0.25, 0, 0, 0.25, 40, 0}, 64, 32, 16, 8, true, 16, 8, {-1, 0, 0, 1, 40, 0}},
      {"touches one pixel more than the target", {0.25, 0, 0, 0.25, 10.6, 0}, 62, 64, 16, 16, true, 17, 16,
       {1, 0, 0, 1, 10, 0}},
      // Image columns run down the device, rows to the left.
      {"quarter turn", {0, 0.25, -0.5, 0, 60, 20}, 64, 32, 16, 16, true, 16, 16, {0, 1, -1, 0, 60, 20}},
      {"quarter turn the other way", {0, -0.25, 0.5, 0, 60.5, 40.5}, 64, 32, 16, 16, true, 17, 17,
       {0, -1, 1, 0, 60, 41}},
      {"45 degrees", {0.2, 0.2, -0.2, 0.2, 50, 50}, 64, 64, 19, 19, false, 0, 0, {}},
      {"thinner than a pixel", {0.004, 0, 0, 0.5, 60.6, 0}, 100, 40, 1, 20, true, 1, 20, {1, 0, 0, 1, 60, 0}},
      {"no width at all", {1e-9, 0, 0, 0.5, 60, 0}, 100, 40, 1, 20, false, 0, 0, {}},
      {"two pixels off the target", {0.25, 0, 0, 0.25, 0, 0}, 64, 64, 13, 16, false, 0, 0, {}},
      {"a million pixels out", {0.5, 0, 0, 0.5, 1e6, 0}, 10, 10, 5, 5, false, 0, 0, {}},
      {"not a number", {0.5, 0, 0, 0.5, nan, 0}, 10, 10, 5, 5, false, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = snap_plan(c.t, c.w, c.h, c.tw, c.th);
    // Has to hold before the plan is read. A failed ASSERT leaves the whole test, so the rows
    // after it are not tried.
    ASSERT_EQ(plan.has_value(), c.planned);
    // Rows without a plan carry zeros and an empty matrix as fillers, which must not be compared.
    if (!plan) continue;
    EXPECT_EQ(plan->width, c.pw);
    EXPECT_EQ(plan->height, c.ph);
    EXPECT_EQ(plan->to_device, c.to_device);
  }
}

TEST(ImageReduction, AreaAverageMergesAndAlphaUpscaling) {
  // Weights add up to 65536 for every output pixel: flat stays flat, and
  // one bright column of three lands a third in the first output.
  const std::vector<std::uint8_t> flat(std::size_t{7} * 5 * 3, 200);
  // The arguments are the samples, the source width and height, the target width and height, and
  // the channels a pixel.
  const auto reduced = box_downscale(flat, 7, 5, 3, 2, 3);
  ASSERT_TRUE(reduced);
  EXPECT_TRUE(std::all_of(reduced->begin(), reduced->end(), [](std::uint8_t v) { return v == 200; }));
  // Each output covers 1.5 source pixels, one dark and half of the bright one: 0.5 × 255 / 1.5 =
  // 85.
  EXPECT_EQ(box_downscale({0, 255, 0}, 3, 1, 2, 1, 1), (std::vector<std::uint8_t>{85, 85}));
  // The same along rows: 10 and 20 average to 15, 30 and 40 to 35.
  EXPECT_EQ(box_downscale({10, 20, 30, 40}, 1, 4, 1, 2, 1), (std::vector<std::uint8_t>{15, 35}));
  // Only reductions, within the sizes.
  EXPECT_FALSE(box_downscale(flat, 7, 5, 7, 5, 3)) << "same size";
  // One enlarged side is enough to be refused, even though the other keeps its size.
  EXPECT_FALSE(box_downscale(flat, 7, 5, 8, 5, 3)) << "enlarging";
  // The 105 bytes fit 7 × 5 pixels of three channels; four channels would need 140.
  EXPECT_FALSE(box_downscale(flat, 7, 5, 3, 2, 4)) << "length";

  // Opaque white beside transparent white, as premultiplied RGBA.
  const std::vector<std::uint8_t> white(4, 255);
  const std::vector<std::uint8_t> alpha{255, 0, 255, 0};
  // Two neighbouring alphas, 255 and 0, average to 127.5 and round to 128. The colour is white, so
  // its premultiplied value equals the alpha, and the single grey channel is spread over red,
  // green and blue.
  EXPECT_EQ(merge_box(white, 1, alpha, 4, 1, 2, 1), (std::vector<std::uint8_t>{128, 128, 128, 128, 128, 128, 128, 128}));
  // Picking one source pixel for each output gives no average: both picks fall on an alpha of 0,
  // and premultiplying clears the colour as well.
  EXPECT_EQ(merge_nearest(white, 1, alpha, 4, 1, 2, 1), (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  const std::vector<std::uint8_t> rgb{200, 100, 50, 10, 20, 30};
  // The second of the two pixels is picked, and its colour is scaled by its alpha: 10 × 128 / 255
  // rounds to 5, 20 gives 10 and 30 gives 15.
  EXPECT_EQ(merge_nearest(rgb, 3, std::vector<std::uint8_t>{255, 128}, 2, 1, 1, 1),
            (std::vector<std::uint8_t>{5, 10, 15, 128}));
  EXPECT_FALSE(merge_box(white, 1, alpha, 4, 1, 4, 1)) << "same size";
  EXPECT_FALSE(merge_box(white, 2, alpha, 4, 1, 2, 1)) << "two channels";

  // With the last argument false each sample is repeated, so no values appear that the source did
  // not have.
  EXPECT_EQ(upscale_alpha_plane(std::vector<std::uint8_t>{0, 255}, 2, 1, 4, 1, false),
            (std::vector<std::uint8_t>{0, 0, 255, 255}));
  // With it true the values are blended between pixel centres. The four outputs sit at -0.25,
  // 0.25, 0.75 and 1.25 in source pixels; the outer two are held at the end samples, and the inner
  // two give 63.75 and 191.25, rounded to 64 and 191.
  EXPECT_EQ(upscale_alpha_plane(std::vector<std::uint8_t>{0, 255}, 2, 1, 4, 1, true),
            (std::vector<std::uint8_t>{0, 64, 191, 255}));
  // The same plane stood on end, so that the blend between rows is held to the same numbers as the
  // one between columns.
  EXPECT_EQ(upscale_alpha_plane(std::vector<std::uint8_t>{0, 255}, 1, 2, 1, 4, true),
            (std::vector<std::uint8_t>{0, 64, 191, 255}));
  EXPECT_FALSE(upscale_alpha_plane(std::vector<std::uint8_t>{0, 255}, 2, 1, 1, 1, false)) << "reducing";
}

// The area average against the exact mean of the source area each output
// pixel covers (computed here in double precision from the overlaps),
// reducing in one and in both directions by ratios that are not whole.
TEST(ImageReduction, AreaAverageEqualsTheCoveredMean) {
  const std::uint32_t w = 97;
  const std::uint32_t h = 61;
  std::vector<std::uint8_t> image(std::size_t{w} * h * 3);
  // A row is 291 bytes. Equal channels differ by 111 from pixel to pixel and by 26 from row to
  // row, modulo 256, so weights put on the wrong neighbour in either direction change the result.
  for (std::size_t k = 0; k < image.size(); ++k) image[k] = static_cast<std::uint8_t>((k * 37 + (k / 291) * 11) % 256);
  // Length shared by two intervals, clamped to 0 where they do not meet.
  auto overlap = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
  // Both directions, rows alone, columns alone, and the whole image averaged into one pixel.
  for (const auto& [tw, th] : {std::pair{31U, 17U}, std::pair{97U, 20U}, std::pair{40U, 61U}, std::pair{1U, 1U}}) {
    SCOPED_TRACE(fmt::format("{}x{}", tw, th));
    const auto ours = box_downscale(image, w, h, tw, th, 3);
    ASSERT_TRUE(ours);
    // Source pixels covered by one output pixel in each direction, for example 97 / 31, about
    // 3.13. These are also the edges' step: output column x covers x × fx to (x + 1) × fx.
    const double fx = static_cast<double>(w) / tw;
    const double fy = static_cast<double>(h) / th;
    int worst = 0;
    for (std::uint32_t y = 0; y < th; ++y) {
      for (std::uint32_t x = 0; x < tw; ++x) {
        for (std::uint32_t c = 0; c < 3; ++c) {
          double sum = 0;
          for (std::uint32_t sy = 0; sy < h; ++sy) {
            const double oy = overlap(y * fy, (y + 1) * fy, sy, sy + 1);
            // Source rows outside the output row add nothing; leaving them early spares a pass
            // over all their columns.
            if (oy == 0) continue;
            for (std::uint32_t sx = 0; sx < w; ++sx) {
              sum += oy * overlap(x * fx, (x + 1) * fx, sx, sx + 1) * image[(std::size_t{sy} * w + sx) * 3 + c];
            }
          }
          // The overlaps of one output pixel add up to fx × fy, so dividing by that area turns the
          // sum into a mean.
          const double want = sum / (fx * fy);
          // Rounding up keeps fractions from being lost: a difference of 0.4 counts as 1, but one
          // of 1.01 counts as 2 and breaks the bound.
          worst = std::max(worst, static_cast<int>(std::ceil(std::abs((*ours)[(std::size_t{y} * tw + x) * 3 + c] - want))));
        }
      }
    }
    // Two roundings (after each pass) and the weights' 1/65536 steps.
    EXPECT_LE(worst, 1);
  }
}

// Hex of a w × h image with `channels` bytes a pixel from `at(x, y, c)`.
std::string image_hex(std::uint32_t w, std::uint32_t h, std::uint32_t channels,
                      const std::function<int(std::uint32_t, std::uint32_t, std::uint32_t)>& at) {
  // Text for /ASCIIHexDecode, which skips the line breaks between rows and takes `>` as the end of
  // the data.
  std::string out;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // `at` must stay within 0 to 255. A larger value would print more than two digits and shift
      // every sample after it.
      for (std::uint32_t c = 0; c < channels; ++c) out += fmt::format("{:02x}", at(x, y, c));
    }
    out += '\n';
  }
  return out + ">";
}

std::string image_object(std::uint32_t w, std::uint32_t h, const std::string& space, const std::string& extra,
                         const std::function<int(std::uint32_t, std::uint32_t, std::uint32_t)>& at) {
  // Any name other than exactly /DeviceRGB is written with one sample a pixel, so `space` may
  // otherwise only be a colour space of one component. `extra` goes into the dictionary as it
  // stands, which is how the cases add /SMask and /Interpolate.
  const std::uint32_t channels = space == "/DeviceRGB" ? 3 : 1;
  return testing::stream_object(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} "
                                            "/BitsPerComponent 8 {} /Filter /ASCIIHexDecode",
                                            w, h, space, extra),
                                image_hex(w, h, channels, at));
}

// One-bit stencil, in which a non-zero `at` means that the pixel is painted; image_object's
// callbacks return sample values instead.
std::string mask_object(std::uint32_t w, std::uint32_t h, const std::function<int(std::uint32_t, std::uint32_t, std::uint32_t)>& at) {
  return testing::stream_object(fmt::format("/Type /XObject /Subtype /Image /Width {} /Height {} /ImageMask true "
                                            "/BitsPerComponent 1 /Filter /ASCIIHexDecode",
                                            w, h),
                                [&] {
                                  // Rows of whole bytes; a 0 bit paints.
                                  std::string out;
                                  for (std::uint32_t y = 0; y < h; ++y) {
                                    for (std::uint32_t x = 0; x < w; x += 8) {
                                      int byte = 0;
                                      for (std::uint32_t b = 0; b < 8; ++b) {
                                        // The width is tested first, so `at` is not asked about
                                        // columns past the edge. Padding bits in the last byte
                                        // count as unpainted and come out as 1.
                                        const bool paints = x + b < w && at(x + b, y, 0) != 0;
                                        // The leftmost pixel is the highest bit. Ten painted
                                        // columns give the bytes 00 and 3f: eight clear bits, then
                                        // two clear ones and six of padding.
                                        if (!paints) byte |= 0x80 >> b;
                                      }
                                      out += fmt::format("{:02x}", byte);
                                    }
                                  }
                                  return out + ">";
                                }());
}

int black(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
// Equal numbers of 0 and 255 in any even block, which average to 127.5; this is where the cases'
// grey of 128 comes from.
int checker(std::uint32_t x, std::uint32_t y, std::uint32_t) { return (x + y) % 2 != 0 ? 255 : 0; }

// Probes on pages drawn at 72 dpi (100 × 100 pixels; device y = 100 −
// user y). Where `peer` is set, pdftoppm's page must show the same colour,
// which keeps the expectations honest; edge pixels are ours alone.
TEST(ImagePlacement, SnappedEdgesSeamsFiltersAndMasksOnPages) {
  struct Probe {
    std::uint32_t x, y;
    std::array<int, 3> rgb;
    // Largest difference allowed for each channel of our own pixel; pdftoppm's pixel is given at
    // least 16.
    int tolerance;
    bool peer;
  };
  struct Case {
    const char* name;
    std::string content;
    std::map<int, std::string> objects;  // 5: /A, 6: /B, 7 and on: masks
    std::vector<Probe> probes;
  };
  const std::array<int, 3> k{0, 0, 0};
  const std::array<int, 3> white{255, 255, 255};
  const std::array<int, 3> red{255, 0, 0};
  const std::array<int, 3> blue{0, 0, 255};
  const std::array<int, 3> green{0, 255, 0};
  const std::array<int, 3> grey{128, 128, 128};
  // Red left half and blue right half of a 64-pixel-wide image. The quarter turn sends the image's
  // left edge to the bottom of the page, so red is expected below blue.
  auto halves = [](std::uint32_t x, std::uint32_t, std::uint32_t c) {
    const bool left = x < 32;
    return c == 0 ? (left ? 255 : 0) : c == 2 ? (left ? 0 : 255) : 0;
  };
  auto green_of = [](std::uint32_t, std::uint32_t, std::uint32_t c) { return c == 1 ? 255 : 0; };
  // A filled circle of radius 18 about the centre of a 40 × 40 mask; its corners stay transparent.
  auto disc = [](std::uint32_t x, std::uint32_t y, std::uint32_t) {
    return std::hypot(x - 19.5, y - 19.5) < 18 ? 255 : 0;
  };
  // Probes sit on both sides of each edge. A 20-unit square at 10.3, 30.3 covers device x from
  // 10.3 to 30.3 and y from 49.7 to 69.7, so columns 10 to 30 and rows 49 to 69 must be filled,
  // and 9, 31, 48 and 70 must stay white.
  const std::vector<Case> cases = {
      {"a reduced image fills every pixel it touches, and no other",
       "q 20 0 0 20 10.3 30.3 cm /A Do Q",
       {{5, image_object(40, 40, "/DeviceGray", "", black)}},
       {{10, 60, k, 0, true}, {30, 60, k, 0, true}, {9, 60, white, 0, true}, {31, 60, white, 0, true},
        {20, 49, k, 0, true}, {20, 48, white, 0, true}, {20, 69, k, 0, true}, {20, 70, white, 0, true},
        {20, 60, k, 0, true}}},
      {"no seam between two abutting reduced images",
       "q 20 0 0 20 10.3 30.3 cm /A Do Q q 20 0 0 20 30.3 30.3 cm /A Do Q",
       {{5, image_object(40, 40, "/DeviceGray", "", black)}},
       {{30, 60, k, 0, true}, {31, 60, k, 0, true}, {50, 60, k, 0, true}, {51, 60, white, 0, true},
        {40, 60, k, 0, true}}},
      {"a reduced stencil fills every pixel it touches, and no other",
       "1 0 0 rg q 20 0 0 20 10.3 30.3 cm /A Do Q",
       {{5, mask_object(40, 40, [](std::uint32_t, std::uint32_t, std::uint32_t) { return 1; })}},
       {{10, 60, red, 0, true}, {30, 60, red, 0, true}, {9, 60, white, 0, true}, {31, 60, white, 0, true},
        {20, 60, red, 0, true}}},
      {"reduced without Interpolate: the area average",
       "q 16 0 0 16 20 20 cm /A Do Q",
       {{5, image_object(64, 64, "/DeviceGray", "", checker)}},
       {{20, 64, grey, 2, true}, {27, 70, grey, 2, true}, {35, 79, grey, 2, true}}},
      {"reduced with Interpolate: the cubic resampler",
       "q 16 0 0 16 20 20 cm /A Do Q",
       {{5, image_object(64, 64, "/DeviceGray", "/Interpolate true", checker)}},
       {{23, 67, grey, 12, true}, {27, 70, grey, 12, true}, {32, 76, grey, 12, true}}},
      {"enlarged without Interpolate: hard pixels",
       "q 40 0 0 20 10 10 cm /A Do Q",
       {{5, image_object(2, 1, "/DeviceGray", "", [](std::uint32_t x, std::uint32_t, std::uint32_t) {
           // Two pixels stretched over columns 10 to 49 meet at x = 30, so 29 must be pure black
           // and 30 pure white with no blend between them.
           return x == 0 ? 0 : 255;
         })}},
       {{29, 80, k, 0, false}, {30, 80, white, 0, false}, {20, 80, k, 0, true}, {40, 80, white, 0, true}}},
      {"an image less than a pixel wide stays visible",
       "q 0.8 0 0 40 10.1 30 cm /A Do Q q 0.8 0 0 40 60.6 30 cm /A Do Q",
       {{5, image_object(100, 50, "/DeviceGray", "", black)}},
       {{10, 50, k, 0, true}, {9, 50, white, 0, true}, {11, 50, white, 0, true}, {60, 50, k, 0, true},
        {61, 50, k, 0, true}, {62, 50, white, 0, true}}},
      {"a quarter-turned reduced image is snapped too",
       "q 0 16 -16 0 60.4 20.3 cm /A Do Q",
       {{5, image_object(64, 32, "/DeviceRGB", "", halves)}},
       {{52, 66, blue, 0, true}, {52, 78, red, 0, true}, {52, 70, blue, 0, false}, {52, 72, red, 0, false},
        {43, 70, white, 0, true}, {44, 70, blue, 0, true}, {60, 70, blue, 0, true}, {61, 70, white, 0, true},
        {52, 62, white, 0, true}, {52, 63, blue, 0, true}, {52, 79, red, 0, true}, {52, 80, white, 0, true}}},
      {"a smaller soft mask of a reduced image is brought to its size",
       "q 20 0 0 20 10 10 cm /A Do Q",
       {{5, image_object(40, 40, "/DeviceRGB", "/SMask 7 0 R", green_of)},
        {7, image_object(20, 20, "/DeviceGray", "", [](std::uint32_t x, std::uint32_t, std::uint32_t) {
           // Half of the mask's 20 columns are opaque. Drawn 20 units wide from x = 10, the change
           // falls between pixels 19 and 20.
           return x < 10 ? 255 : 0;
         })}},
       {{12, 80, green, 0, true}, {19, 85, green, 0, false}, {20, 80, white, 0, false}, {22, 80, white, 0, true},
        {28, 85, white, 0, true}, {15, 85, green, 0, true}}},
      {"a larger soft mask of an enlarged image keeps its own detail",
       "q 40 0 0 40 10 10 cm /A Do Q",
       {{5, image_object(2, 2, "/DeviceRGB", "/SMask 7 0 R", green_of)},
        {7, image_object(40, 40, "/DeviceGray", "", disc)}},
       {{30, 70, green, 0, true}, {12, 52, white, 0, true}, {48, 88, white, 0, true}, {30, 53, green, 0, true},
        {11, 70, white, 8, true}}},
  };
  base_testing::TempDir dir("tovrin-snap");
  const bool have_peer = base_testing::have_program("pdftoppm");
  int peer_probes = 0;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    syntax::testing::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    // At 72 dpi this box gives one pixel to a unit, which the probes' coordinates rely on. Objects
    // 1 to 4 are taken by the page itself, so a case's own objects start at 5.
    b.add(3, "<< /Type /Page /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /XObject << /A 5 0 R >> >> >>");
    b.add(4, testing::stream_object("", c.content));
    for (const auto& [number, body] : c.objects) b.add(number, body);
    // Both renderers get these same bytes, so a difference cannot come from the file.
    const std::string text = b.finish_table();
    const testing::Rendered mine = testing::render_doc(syntax::testing::open_text(text));
    ASSERT_FALSE(mine.error) << *mine.error;
    ASSERT_EQ(mine.width, 100U);
    std::optional<testing::RgbImage> peer;
    if (have_peer) {
      const auto file = dir / fmt::format("case{}.pdf", n);
      // The unnamed stream is closed at the end of this statement, so the file is complete before
      // pdftoppm opens it.
      std::ofstream(file, std::ios::binary) << text;
      // With -singlefile the output name gets no page number, so it is exactly the case's name
      // with .ppm added.
      base_testing::run_command(fmt::format("pdftoppm -r 72 -singlefile {} {}", base_testing::shell_quote(file.string()),
                                            base_testing::shell_quote((dir / fmt::format("case{}", n)).string())),
                                60);
      peer = testing::read_ppm(dir / fmt::format("case{}.ppm", n));
      ASSERT_TRUE(peer);
      ASSERT_EQ(peer->width, 100U);
    }
    for (const Probe& p : c.probes) {
      const auto px = mine.at(p.x, p.y);
      for (int ch = 0; ch < 3; ++ch) {
        // Over white: c + 255 − a of the premultiplied pixel.
        const int over_white = std::min(255, px[ch] + 255 - px[3]);
        EXPECT_NEAR(over_white, p.rgb[ch], p.tolerance) << "ours at " << p.x << "," << p.y << " channel " << ch;
        if (p.peer && peer) {
          // pdftoppm's averages of the checker come out at 113, not 128.
          EXPECT_NEAR(peer->rgb[(std::size_t{p.y} * peer->width + p.x) * 3 + ch], p.rgb[ch], std::max(p.tolerance, 16))
              << "pdftoppm at " << p.x << "," << p.y << " channel " << ch;
        }
      }
      // Counts probes rather than channels, for the minimum checked at the end.
      if (p.peer && peer) ++peer_probes;
    }
  }
  // Stands after the loop, so our own pixels are checked even on a machine without the program.
  TOLVANESK_REQUIRE(have_peer, "the program pdftoppm");
  // Keeps the comparison from fading away unnoticed if cases lose their `peer` marks.
  EXPECT_GE(peer_probes, 20);
}

}  // namespace
}  // namespace tovrin
