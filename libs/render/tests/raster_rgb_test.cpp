#include "render/raster_rgb.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace varnosta::render {
namespace {

TEST(RasterRgb, PremultipliedPixelsOverWhite) {
  struct Case {
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> rgb;
  };
  const std::vector<Case> cases = {
      {{10, 20, 30, 255}, {10, 20, 30}},            // opaque: the colour itself
      {{0, 0, 0, 0}, {255, 255, 255}},              // transparent: white
      {{128, 0, 0, 128}, {255, 127, 127}},          // half red over white
      {{1, 2, 3, 255, 0, 0, 0, 0}, {1, 2, 3, 255, 255, 255}},
      {{200, 0, 0, 100}, {255, 155, 155}},          // a channel past its alpha saturates
      {{1, 2, 3}, {}},                              // a partial pixel is ignored
  };
  for (const Case& c : cases) EXPECT_EQ(raster_rgb(c.rgba), c.rgb);
}

// Long runs go many pixels at a time: every mix of opaque, clear, partly
// covered and unsound pixels, at every start and length about the steps,
// comes out as each pixel alone does.
TEST(RasterRgb, LongRunsMatchPixelByPixel) {
  std::vector<std::uint8_t> rgba(4 * 203);
  unsigned seed = 7;
  for (std::size_t k = 0; k < rgba.size(); k += 4) {
    seed = seed * 1103515245u + 12345u;
    const auto kind = (seed >> 16) % 4;
    const auto a = static_cast<std::uint8_t>(kind == 0 ? 255 : kind == 1 ? 0 : (seed >> 8) & 0xFF);
    for (std::size_t c = 0; c < 3; ++c) {
      seed = seed * 1103515245u + 12345u;
      const unsigned v = (seed >> 16) & 0xFF;
      rgba[k + c] = static_cast<std::uint8_t>(kind == 3 ? v : a == 0 ? 0 : v % (a + 1u));
    }
    rgba[k + 3] = a;
  }
  for (const std::size_t start : {0, 1, 3}) {
    for (const std::size_t length : {15, 16, 17, 31, 33, 200}) {
      const std::span<const std::uint8_t> run(rgba.data() + 4 * start, 4 * length);
      std::vector<std::uint8_t> want;
      for (std::size_t k = 0; k < length; ++k) {
        const auto one = raster_rgb(run.subspan(4 * k, 4));
        want.insert(want.end(), one.begin(), one.end());
      }
      EXPECT_EQ(raster_rgb(run), want) << start << " " << length;
    }
  }
}

}  // namespace
}  // namespace varnosta::render
