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

}  // namespace
}  // namespace varnosta::render
