// The tool's shading output beside mutool's and poppler's renderings of
// the same Ghostscript-made pages.
#include "image_compare_support.hpp"

#include <base_testing/require.hpp>
#include <base_testing/run_command.hpp>
#include <base_testing/temp_dir.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tovrin::interpret {
namespace {

// Runs the built program from the build's binary directory, not one found on the search path.
std::string interpret_tool() { return (std::filesystem::path(TOLVANESK_BIN_DIR) / "tovrin-interpret").string(); }

struct ShadeCase {
  int type;
  std::string dict;  // the shading dictionary's entries after ShadingType
  // Poppler paints mesh pieces in flat steps: its pages lie 6 to 14 levels
  // from mutool's, so meshes get a wider bound against it.
  int poppler_tolerance;
};

// Type 1 maps the unit square to 160 by 80 points with its corner at 20 10. Each vertex of type 4
// is a flag, x, y and three colour parts; the flag 1 of the last vertex joins it to an edge of the
// triangle before. Types 6 and 7 share their twelve boundary points, and 7 adds four inner ones.
const ShadeCase shade_cases[] = {
    {1, "/ColorSpace /DeviceRGB /Domain [0 1 0 1] /Matrix [160 0 0 80 20 10] /Function << /FunctionType 0 "
        "/Domain [0 1 0 1] /Range [0 1 0 1 0 1] /Size [2 2] /BitsPerSample 8 /DataSource <FF000000FF000000FFFFFF00> >>",
     5},
    {2, "/ColorSpace /DeviceRGB /Coords [20 0 180 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
        "/C1 [0 0 1] /N 1 >>",
     5},
    {4, "/ColorSpace /DeviceRGB /DataSource [0 20 10 1 0 0  0 180 20 0 1 0  0 100 90 0 0 1  1 180 90 1 1 0]", 8},
    {5, "/ColorSpace /DeviceRGB /VerticesPerRow 2 /DataSource [20 10 1 0 0  180 10 0 1 0  20 90 0 0 1  180 90 1 1 0]",
     8},
    {6, "/ColorSpace /DeviceRGB /DataSource [0  20 10  20 40  20 60  20 90  70 95  130 85  180 90  170 60  190 40  "
        "180 10  130 20  70 0  1 0 0  0 1 0  0 0 1  1 1 0]",
     8},
    {7, "/ColorSpace /DeviceRGB /DataSource [0  20 10  20 40  20 60  20 90  70 95  130 85  180 90  170 60  190 40  "
        "180 10  130 20  70 0  70 30  70 60  130 60  130 30  1 0 0  0 1 0  0 0 1  1 1 0]",
     8},
};

// Pixels where the shading fixes the colour, away from its edges and from
// seams inside it (a jump of more than 12 levels to a neighbour).
bool inside(const testing::Netpbm& ours, std::uint32_t x, std::uint32_t y) {
  // The outermost pixels lack neighbours, and x - 1 on an unsigned zero would wrap. Once they're
  // out, x + dx - 1 below can't leave the image.
  if (x == 0 || y == 0 || x + 1 >= ours.width || y + 1 >= ours.height) return false;
  const auto at = [&](std::uint32_t px, std::uint32_t py, int c) {
    // Four samples a pixel, alpha last, which the test asserts before it calls this. The result is
    // an int, so differences may be negative.
    return static_cast<int>(ours.samples[(std::size_t{py} * ours.width + px) * 4 + static_cast<std::size_t>(c)]);
  };
  for (std::uint32_t dy = 0; dy < 3; ++dy) {
    for (std::uint32_t dx = 0; dx < 3; ++dx) {
      // All nine pixels must be opaque, which leaves out the shading's edges, where the renderers
      // may cover a pixel differently.
      if (at(x + dx - 1, y + dy - 1, 3) != 255) return false;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(at(x + dx - 1, y + dy - 1, c) - at(x, y, c)) > 12) return false;
      }
    }
  }
  return true;
}

TEST(InterpShadeTool, MatchesMutoolAndPdftoppm) {
  TOLVANESK_REQUIRE_PROGRAM("gs");
  TOLVANESK_REQUIRE_PROGRAM("mutool");
  TOLVANESK_REQUIRE_PROGRAM("pdftoppm");
  base_testing::TempDir dir("tovrin-shade");
  for (const ShadeCase& c : shade_cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    const std::string stem = (dir / ("t" + std::to_string(c.type))).string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before gs reads it.
    std::ofstream(stem + ".ps") << "%!PS\n<< /PageSize [200 100] >> setpagedevice\n<< /ShadingType " << c.type << " "
                                << c.dict << " >> shfill\nshowpage\n";
    const auto q = base_testing::shell_quote;
    ASSERT_EQ(base_testing::run_command("gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o " + q(stem + ".pdf") + " " +
                                        q(stem + ".ps"))
                  .status,
              0);
    ASSERT_EQ(base_testing::run_command(q(interpret_tool()) + " shade " + q(stem + ".pdf") + " 1 1 > " +
                                        q(stem + "-ours.pam"))
                  .status,
              0);
    // At 72 dots per inch a point is a pixel, so the page of 200 by 100 points gives the size that
    // the other outputs must share.
    ASSERT_EQ(base_testing::run_command("mutool draw -q -r 72 -c rgb -F pam -o " + q(stem + "-mu.pam") + " " +
                                        q(stem + ".pdf") + " 1",
                                        60, base_testing::ErrorOutput::discarded)
                  .status,
              0);
    // With -singlefile the output name gets no page number, which is why it can be read back as
    // "-pp.ppm".
    ASSERT_EQ(base_testing::run_command("pdftoppm -r 72 -singlefile " + q(stem + ".pdf") + " " + q(stem + "-pp"))
                  .status,
              0);
    const auto ours = testing::read_pam(stem + "-ours.pam");
    const auto mu = testing::read_pam(stem + "-mu.pam");
    const auto pp = testing::read_netpbm(stem + "-pp.ppm");
    ASSERT_TRUE(ours && mu && pp);
    ASSERT_EQ(ours->channels, 4);
    ASSERT_EQ(std::pair(ours->width, ours->height), std::pair(mu->width, mu->height));
    ASSERT_EQ(std::pair(ours->width, ours->height), std::pair(pp->width, pp->height));
    // Counts the pixels that inside() lets through. Without it, a blank output would leave both
    // worst values at 0 and pass. The page has 20000 pixels, and 6000 allows for the edges and
    // seams left out.
    std::size_t compared = 0;
    int worst_mu = 0;
    int worst_pp = 0;
    for (std::uint32_t y = 0; y < ours->height; ++y) {
      for (std::uint32_t x = 0; x < ours->width; ++x) {
        if (!inside(*ours, x, y)) continue;
        ++compared;
        const std::size_t p = std::size_t{y} * ours->width + x;
        for (std::size_t ch = 0; ch < 3; ++ch) {
          const int mine = ours->samples[p * 4 + ch];
          // The stride follows the file's own channel count, as a PAM may carry alpha after the
          // colours, while a PPM has exactly three samples a pixel.
          worst_mu = std::max(worst_mu, std::abs(mine - mu->samples[p * static_cast<std::size_t>(mu->channels) + ch]));
          worst_pp = std::max(worst_pp, std::abs(mine - pp->samples[p * 3 + ch]));
        }
      }
    }
    // Every shading here covers at least a third of the page.
    EXPECT_GE(compared, 6000u);
    // The bound holds for the worst channel of the worst pixel, not for an average, so one small
    // wrong patch is enough to fail.
    EXPECT_LE(worst_mu, 5);
    EXPECT_LE(worst_pp, c.poppler_tolerance);
  }
}

}  // namespace
}  // namespace tovrin::interpret
