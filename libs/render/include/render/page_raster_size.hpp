#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

// The size of a page's raster: the one rule that page jobs and the render
// tool follow, with its failures as the messages both report.
namespace varnosta::render {

// A part of the page in pixels at the requested scale; the origin is the
// tile's top-left corner in the whole page's raster.
struct RasterTile {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PageRasterRequest {
  float scale = 1;
  // A tile at an explicit scale; none for the whole page.
  std::optional<RasterTile> tile;
  // A whole-page scale above the renderer's limits (or not positive) is an
  // error instead of being lowered to them.
  bool strict = false;
};

struct PageRasterSize {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  float scale = 1;
  float origin_x = 0;
  float origin_y = 0;
};

// The renderer's limits: a side of a whole page, a side of a tile, pixels.
inline constexpr std::uint32_t max_page_raster_side = 8192;
inline constexpr std::uint32_t max_tile_side = 4096;
inline constexpr std::uint64_t max_raster_pixels = 64000000;

// The raster of page `page_number` (from 1, for the messages) whose render
// size is `width` x `height` points: a tile's sides are kept within 1 and
// 4096 and its scale within 0.01 and 400; a whole page is drawn at the
// requested scale, lowered so that no side passes 8192 pixels and the area
// 64,000,000 (a scale that is not positive takes those limits).
std::expected<PageRasterSize, std::string> page_raster_size(float width, float height, std::uint64_t page_number,
                                                            const PageRasterRequest& request);

// A number as page-job messages write it: the shortest decimal that reads
// back to the same single-precision value, without exponent or ".0".
std::string format_job_number(float value);

}  // namespace varnosta::render
