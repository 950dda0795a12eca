#include "render/raster_rgb.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace varnosta::render {

namespace {

void one_pixel(const std::uint8_t* in, std::uint8_t* out) {
  const unsigned a = in[3];
  // A premultiplied channel never exceeds its alpha in a sound raster;
  // a value past it still saturates at 255.
  for (std::size_t c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(std::min(255u, in[c] + 255u - a));
}

}  // namespace

void raster_rgb_into(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb) {
  const std::size_t pixels = std::min(rgba.size() / 4, rgb.size() / 3);
  const std::uint8_t* in = rgba.data();
  std::uint8_t* out = rgb.data();
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels at a time; when all four are opaque their colour bytes
    // are packed into three words.
    for (; k + 4 <= pixels; k += 4, in += 16, out += 12) {
      std::uint32_t w[4];
      std::memcpy(w, in, 16);
      if (((w[0] & w[1] & w[2] & w[3]) >> 24) != 0xFF) {
        for (std::size_t j = 0; j < 4; ++j) one_pixel(in + 4 * j, out + 3 * j);
        continue;
      }
      // Three stores of their own: a packed array copied at once would be
      // read back wider than it was written.
      const std::uint32_t first = (w[0] & 0xFFFFFFu) | (w[1] << 24);
      const std::uint32_t second = ((w[1] >> 8) & 0xFFFFu) | (w[2] << 16);
      const std::uint32_t third = ((w[2] >> 16) & 0xFFu) | (w[3] << 8);
      std::memcpy(out, &first, 4);
      std::memcpy(out + 4, &second, 4);
      std::memcpy(out + 8, &third, 4);
    }
  }
  for (; k < pixels; ++k, in += 4, out += 3) one_pixel(in, out);
}

std::vector<std::uint8_t> raster_rgb(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
  raster_rgb_into(rgba, rgb);
  return rgb;
}

}  // namespace varnosta::render
