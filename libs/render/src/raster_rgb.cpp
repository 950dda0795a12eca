#include "render/raster_rgb.hpp"

#include <algorithm>

namespace varnosta::render {

std::vector<std::uint8_t> raster_rgb(std::span<const std::uint8_t> rgba) {
  const std::size_t pixels = rgba.size() / 4;
  std::vector<std::uint8_t> rgb(pixels * 3);
  for (std::size_t k = 0; k < pixels; ++k) {
    const unsigned a = rgba[k * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // A premultiplied channel never exceeds its alpha in a sound raster;
      // a value past it still saturates at 255.
      rgb[k * 3 + c] = static_cast<std::uint8_t>(std::min(255u, rgba[k * 4 + c] + 255u - a));
    }
  }
  return rgb;
}

}  // namespace varnosta::render
