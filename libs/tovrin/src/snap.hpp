#pragma once

#include "tovrin-interpret/geometry.hpp"

#include <cstdint>
#include <optional>

// Whole-pixel placement of reduced images: an image whose transform keeps
// it axis-aligned (or turned by a quarter) is resampled to exactly the
// device pixels it touches and drawn with an integer translation, so each
// pixmap pixel lands on one device pixel and abutting images meet without
// a seam.
namespace tovrin {

struct SnapPlan {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Pixmap pixels to device pixels: entries of ±1 or 0 and a whole-pixel
  // translation.
  interpret::Matrix to_device;
};

// The plan for a w × h pixel grid under `t` (grid to device pixels) whose
// resampled size would be tw × th: the device pixels the grid touches.
// None when the image is sheared or turned other than by quarters, a
// million pixels out or more, of no width, or when the touched pixels
// differ from tw × th by more than one.
std::optional<SnapPlan> snap_plan(const interpret::Matrix& t, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                  std::uint32_t th);

}  // namespace tovrin
