/*
 * Turns a page box in points and a raster request into a pixel width and height, a scale and, for
 * a tile, an origin. A tile keeps its own size within fixed bounds, while a whole page takes the
 * requested scale or the largest one that the side and area limits allow. Both paths end at the
 * same pixel count check, and failures come back as text whose numbers go through
 * format_job_number.
 */
#include "render/page_raster_size.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace varnosta::render {

std::string format_job_number(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[128];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "NaN";
  return std::string(buffer, end);
}

std::expected<PageRasterSize, std::string> page_raster_size(float w, float h, std::uint64_t page_number,
                                                            const PageRasterRequest& request) {
  if (!std::isfinite(w) || !std::isfinite(h) || w < 0.5F || h < 0.5F) {
    return std::unexpected(fmt::format("page {} has an empty or invalid page box ({}\u00d7{} pt)", page_number,
                                       format_job_number(w), format_job_number(h)));
  }
  PageRasterSize size;
  if (request.tile) {
    const RasterTile& t = *request.tile;
    size.width = std::clamp<std::uint32_t>(t.width, 1, max_tile_side);
    size.height = std::clamp<std::uint32_t>(t.height, 1, max_tile_side);
    size.scale = std::isnan(request.scale) ? 0.01F : std::clamp(request.scale, 0.01F, 400.0F);
    size.origin_x = static_cast<float>(t.x);
    size.origin_y = static_cast<float>(t.y);
  } else {
    const float W = std::max(w, 1.0F);
    const float H = std::max(h, 1.0F);
    // r is the scale at which the longer side meets its limit and q the one at which the area
    // does; the smaller of the two binds.
    const float r = static_cast<float>(max_page_raster_side) / std::max(W, H);
    const float q = std::sqrt(static_cast<float>(max_raster_pixels) / (W * H));
    const float limit = std::max(std::min(r, q), 1.1754944e-38F);
    const float requested = request.scale;
    const float effective = requested > 0 ? std::min({requested, r, q}) : limit;
    if (request.strict && (!std::isfinite(requested) || !(requested > 0) || requested > effective)) {
      return std::unexpected(
          fmt::format("requested page {} raster scale {} exceeds renderer limits (maximum scale {})", page_number,
                      format_job_number(requested), format_job_number(effective)));
    }
    const auto side = [&](float extent) -> std::uint32_t {
      // Taking 0.01 off before rounding up keeps float noise from adding a pixel: 100.005 becomes
      // 99.995 and gives 100, not 101.
      const float v = extent * effective - 0.01F;
      if (!std::isfinite(v)) return 1;
      return static_cast<std::uint32_t>(std::clamp(std::ceil(v), 1.0F, static_cast<float>(max_page_raster_side)));
    };
    size.width = side(w);
    size.height = side(h);
    size.scale = effective;
  }
  // Rounding each side up can carry the product past the area that q allowed, so it is checked
  // once more, in 64 bits.
  if (std::uint64_t{size.width} * size.height > max_raster_pixels) {
    return std::unexpected(fmt::format("page {} raster size {}x{} exceeds renderer pixel limit", page_number,
                                       size.width, size.height));
  }
  return size;
}

}  // namespace varnosta::render
