#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnosta::render {

// The RGB bytes of a page raster (red, green, blue, alpha, premultiplied)
// as seen over white: each channel c + 255 − a, which for the opaque
// rasters of page jobs is the colour itself. Three bytes per pixel, row by
// row; a trailing partial pixel is ignored.
std::vector<std::uint8_t> raster_rgb(std::span<const std::uint8_t> rgba);
// The same into `rgb`, which holds at least 3 bytes for each whole pixel.
void raster_rgb_into(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> rgb);

}  // namespace varnosta::render
