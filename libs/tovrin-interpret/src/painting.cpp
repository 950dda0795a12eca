/*
 * Derives the paint for a fill or stroke from the graphics state, and reshapes path parts that
 * would otherwise cover no area or have no length. The paint ends up as a plain colour, a pattern
 * with its transform, or fully transparent. The path functions work subpath by subpath, splitting
 * at MoveTo, and return a new path while leaving their input unchanged.
 */
#include "tovrin-interpret/painting.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin::interpret {

namespace {

// The finite test comes first because clamp would pass NaN through; infinities also become 0, not
// 1.
float clamp_unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0F, 1.0F) : 0.0F; }

}  // namespace

bool paints_pattern(const InterpGraphicsState& state, bool stroke) {
  const ColorSpaceHandle& space = stroke ? state.stroke_space : state.fill_space;
  const auto& pattern = stroke ? state.stroke_pattern : state.fill_pattern;
  // A Pattern space with no pattern selected counts as well, the case current_paint answers with
  // alpha 0.
  return pattern != nullptr || (space && space->family == ColorFamily::Pattern);
}

InterpPaint current_paint(const InterpContext& context, bool stroke) {
  const InterpGraphicsState& gs = context.state();
  InterpPaint paint;
  paint.space = stroke ? gs.stroke_space : gs.fill_space;
  paint.components = stroke ? gs.stroke_color : gs.fill_color;
  paint.alpha = stroke ? gs.stroke_alpha : gs.fill_alpha;
  paint.transfer = gs.transfer;
  const auto& pattern = stroke ? gs.stroke_pattern : gs.fill_pattern;
  const bool pattern_space = paint.space && paint.space->family == ColorFamily::Pattern;
  if (!pattern_space && !pattern) {
    if (context.cmyk_as_gray && paint.space && paint.space->family == ColorFamily::DeviceCMYK) {
      auto at = [&](std::size_t k) { return k < paint.components.size() ? clamp_unit(paint.components[k]) : 0.0F; };
      // The weighted sum is capped at 1 so that gray does not go negative. Components 0.5, 0, 0,
      // 0.25 give 0.15 + 0.25 = 0.4 and a gray of 0.6; missing components read as 0.
      const float g = 1 - std::min(1.0F, 0.3F * at(0) + 0.59F * at(1) + 0.11F * at(2) + at(3));
      paint.space = new_device_gray();
      paint.components.clear();
      paint.components.push_back(g);
    }
    return paint;
  }
  if (!pattern) {
    paint.space = new_device_gray();
    paint.components.clear();
    paint.components.push_back(0);
    paint.alpha = 0;
    return paint;
  }
  paint.pattern = pattern;
  paint.pattern_transform = pattern_space_transform(*pattern, context.base_transform());
  return paint;
}

// Points are transformed by ctm before the quads are built, so the result must not be transformed
// by it again. Subpaths that are not flat are left out of the result.
InterpPath hairline_path(const InterpPath& path, const Matrix& ctm) {
  InterpPath out;
  std::size_t begin = 0;
  const auto& elements = path.elements;
  while (begin < elements.size()) {
    std::size_t end = begin + 1;
    while (end < elements.size() && elements[end].verb != PathVerb::MoveTo) ++end;
    InterpPath sub;
    sub.elements.assign(elements.begin() + static_cast<std::ptrdiff_t>(begin),
                        elements.begin() + static_cast<std::ptrdiff_t>(end));
    begin = end;
    const auto box = path_control_bounds(sub);
    if (!box) continue;
    const bool zero_w = box->x1 - box->x0 == 0;
    const bool zero_h = box->y1 - box->y0 == 0;
    // Equal flags mean either a single point or a box with real area. A box flat in one direction
    // goes on, and its two corners are then the ends of the line.
    if (zero_w == zero_h) continue;
    const Point p = ctm.apply({box->x0, box->y0});
    const Point q = ctm.apply({box->x1, box->y1});
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) continue;
    const double length = std::hypot(q.x - p.x, q.y - p.y);
    if (length == 0 || !std::isfinite(length)) continue;
    auto span = [](double a, double b) {
      double lo = std::min(a, b);
      double hi = std::max(a, b);
      // Nearly equal ends collapse to their midpoint, so rounding noise around a whole number does
      // not widen the span: 5 - 1/1024 to 5 + 1/1024 becomes 5 to 6, not 4 to 6. The start + 1
      // below keeps a span from being empty.
      if (hi - lo <= 1.0 / 256) lo = hi = (lo + hi) / 2;
      const double start = std::floor(lo);
      return std::pair{start, std::max(std::ceil(hi), start + 1)};
    };
    const auto [sx, ex] = span(p.x, q.x);
    const auto [sy, ey] = span(p.y, q.y);
    Point corners[4];
    if (ex - sx <= 1 || ey - sy <= 1) {
      corners[0] = {sx, sy};
      corners[1] = {ex, sy};
      corners[2] = {ex, ey};
      corners[3] = {sx, ey};
    } else {
      const double dx = q.x - p.x;
      const double dy = q.y - p.y;
      // Half a unit along the normal on each side gives a quad one unit wide. From (0, 0) to (6,
      // 8) the length is 10 and the offset (-0.4, 0.3).
      const Point offset{-dy * 0.5 / length, dx * 0.5 / length};
      corners[0] = {p.x + offset.x, p.y + offset.y};
      corners[1] = {q.x + offset.x, q.y + offset.y};
      corners[2] = {q.x - offset.x, q.y - offset.y};
      corners[3] = {p.x - offset.x, p.y - offset.y};
    }
    double area = 0;
    for (int k = 0; k < 4; ++k) {
      const Point& a = corners[k];
      const Point& b = corners[(k + 1) % 4];
      area += a.x * b.y - b.x * a.y;
    }
    // The slanted quad comes out with negative area and the rectangle with positive; a common
    // winding keeps overlapping quads from cancelling under the nonzero rule.
    if (area < 0) std::reverse(std::begin(corners), std::end(corners));
    out.move_to(corners[0]);
    for (int k = 1; k < 4; ++k) out.line_to(corners[k]);
    out.close();
  }
  return out;
}

InterpPath stroke_dots(const InterpPath& path, const StrokeProperties& stroke) {
  // Finds the zero-length subpaths first: most paths have none.
  const auto& elements = path.elements;
  auto zero_length = [&](std::size_t begin, std::size_t end) {
    const Point start = elements[begin].points[0];
    for (std::size_t k = begin; k < end; ++k) {
      const std::size_t n = path_element_points(elements[k].verb);
      for (std::size_t i = 0; i < n; ++i) {
        if (!(elements[k].points[i] == start)) return false;
      }
    }
    return true;
  };
  std::vector<std::pair<std::size_t, std::size_t>> subpaths;
  bool any = false;
  for (std::size_t begin = 0; begin < elements.size();) {
    std::size_t end = begin + 1;
    while (end < elements.size() && elements[end].verb != PathVerb::MoveTo) ++end;
    subpaths.emplace_back(begin, end);
    if (elements[begin].verb == PathVerb::MoveTo && zero_length(begin, end)) any = true;
    begin = end;
  }
  if (!any) return path;
  InterpPath out;
  // Half the length of the segment that replaces a dot under round caps; other caps drop the
  // subpath. Width 10 gives 0.005, while width 0.01 is raised to 0.00005 so that the segment keeps
  // a direction.
  const double e = std::clamp(static_cast<double>(stroke.line_width) * 0.0005, 0.00005, 0.5);
  for (const auto& [begin, end] : subpaths) {
    if (elements[begin].verb == PathVerb::MoveTo && zero_length(begin, end)) {
      if (stroke.cap != LineCap::Round) continue;
      const Point p = elements[begin].points[0];
      out.move_to({p.x - e, p.y});
      out.line_to({p.x + e, p.y});
      continue;
    }
    out.elements.insert(out.elements.end(), elements.begin() + static_cast<std::ptrdiff_t>(begin),
                        elements.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// A clip edge may lie up to 1/256 inside top and still count as covering it: with top starting at
// 0, a clip starting at 0.003 passes and one at 0.01 does not.
bool clip_is_redundant(const Rect& clip, const Rect& top) {
  constexpr double tolerance = 1.0 / 256;
  return clip.x0 <= top.x0 + tolerance && clip.y0 <= top.y0 + tolerance && clip.x1 >= top.x1 - tolerance &&
         clip.y1 >= top.y1 - tolerance;
}

}  // namespace tovrin::interpret
