#pragma once

#include "raster/raster.hpp"

#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/pattern.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

// Tiling patterns: one cell of the pattern rendered into a pixmap by a
// nested run of its content, kept in a small per-device cache, and painted
// repeated (or padded, when only one copy can reach the area).
namespace tovrin {

class RasterDevice;

struct PatternCellKey {
  double scale_x = 0;
  double scale_y = 0;
  std::uint64_t identity = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t single_cell = 0;
  std::uint8_t stroke = 0;
  bool operator==(const PatternCellKey&) const = default;
};

// The cells of coloured patterns a device has rendered, oldest first; a
// ninth cell pushes the oldest out.
class PatternCellCache {
 public:
  static constexpr std::size_t capacity = 8;
  std::shared_ptr<const raster::Pixmap> find(const PatternCellKey& key) const;
  void insert(const PatternCellKey& key, std::shared_ptr<const raster::Pixmap> cell);
  std::size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

 private:
  std::deque<std::pair<PatternCellKey, std::shared_ptr<const raster::Pixmap>>> entries_;
};

// What the cells of one page have cost, shared by the page's device and
// every device made for a cell under it: how many cells were rendered
// (their surfaces and pixels count in the page's off-screen ledger).
struct PatternCellWork {
  std::uint64_t cells_rendered = 0;
  // The pixel allowance of a page raster of width × height pixels.
  static std::uint64_t allowance(std::uint32_t width, std::uint32_t height);
};

// Patterns nested deeper than this paint nothing.
inline constexpr std::uint32_t max_pattern_depth = 16;
// The largest side of a repeated cell, in pixels.
inline constexpr std::uint32_t max_cell_side = 3000;
// Overlapping copies drawn into one cell, at most, per axis; past it the
// cell holds its own copy only.
inline constexpr std::uint32_t max_overlap_copies = 8;

struct PatternCellRequest {
  const interpret::InterpTilingPattern* pattern = nullptr;
  std::optional<PatternCellKey> key;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  // Pattern space to cell pixels.
  interpret::Matrix transform;
  bool stroke = false;
  // Whether the cell repeats (the copies that overlap it are drawn in).
  bool repeated = false;
};

// The cell image: transparent where the content drew nothing, and wholly
// transparent for undecodable content, a pattern nested too deep, or a
// page past its nested-run count or its cell allowance.
std::shared_ptr<const raster::Pixmap> render_pattern_cell(RasterDevice& parent, const PatternCellRequest& request);

// A tiling pattern as a paint: the cell image and where its pixels land on
// the device, repeated or padded.
struct TilingPaint {
  std::shared_ptr<const raster::Pixmap> cell;
  interpret::Matrix cell_to_device;
  raster::Extend extend = raster::Extend::Repeat;
};
// None when nothing can be drawn. `device_box` bounds the draw on the
// device (strokes grown by their reach).
std::optional<TilingPaint> tiling_paint(RasterDevice& parent, const interpret::InterpPaint& paint,
                                        const interpret::InterpTilingPattern& pattern,
                                        const interpret::Rect& device_box, bool stroke);

}  // namespace tovrin
