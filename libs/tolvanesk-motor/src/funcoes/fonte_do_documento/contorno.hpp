#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Iso-coverage loops of a glyph template turned into font outlines: small
// loops dropped, the polygon simplified, corners told from smooth points,
// canvas pixels (y down) turned into font units (y up).
namespace tolvanesk::motor {

struct CanvasPoint {
  double x = 0;
  double y = 0;
};

using CanvasLoop = std::vector<CanvasPoint>;  // closed, the last point joins the first

struct TracingContext {
  std::span<const CanvasLoop> loops;
  std::size_t next = 0;  // the loop the next call examines
  double min_area = 0;   // square canvas pixels
  double px_per_em = 0;
  double dx = 0;  // canvas (x, y) lies at (x + dx, y + dy) from the glyph origin
  double dy = 0;
  double units_per_px = 0;
};

struct TracedPoint {
  double x = 0;
  double y = 0;
  bool corner = false;
  friend bool operator==(const TracedPoint&, const TracedPoint&) = default;
};

// The outline of the next loop large enough to keep; none when none is left.
std::optional<std::vector<TracedPoint>> trace_glyph_outline(TracingContext& context);

}  // namespace tolvanesk::motor
