/*
 * Works out the geometry behind drawn annotations: bounding boxes, smoothed strokes, margins,
 * cloud outlines and coordinate arrays. The bounds functions take a Bounds by value, extend it and
 * return it, so calls can be chained over several shapes. Curves are bounded by their control
 * points, which enclose a cubic curve but may give a box larger than the curve itself.
 */
#include "annot/comment_geometry.hpp"

#include "annot/comment_access.hpp"
#include "entry_numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnosta::annot {
namespace {

using entry_numbers::max_number;
using entry_numbers::min_number;

double distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// An old range that is empty or reversed has no usable scale, so its points go to the middle of
// the new one. Otherwise 15 in 10 to 20 maps to 150 in 100 to 200.
double map_axis(double v, double old0, double old1, double new0, double new1) {
  if (old0 < old1) return new0 + (new1 - new0) * (v - old0) / (old1 - old0);
  return (new0 + new1) / 2;
}

pdf::CosObject stroke_array(const Stroke& stroke) {
  return pdf::CosObject::array(reals_array(flatten_points(stroke)));
}

}  // namespace

void Bounds::take(double x, double y) {
  // The first point sets both corners, so the initial corner values never take part.
  if (!any) {
    x0 = x1 = x;
    y0 = y1 = y;
    any = true;
    return;
  }
  x0 = min_number(x0, x);
  y0 = min_number(y0, y);
  x1 = max_number(x1, x);
  y1 = max_number(y1, y);
}

// Turns n points into n - 1 cubic segments that pass through them, with handles taken from the
// neighbouring points. The ends reuse their own point as the missing neighbour: for x values 0, 6,
// 12 the first segment has handles at 1 and 4 and ends at 6.
std::vector<CurveSegment> smooth_stroke(std::span<const Point> p) {
  std::vector<CurveSegment> out;
  if (p.size() < 2) return out;
  const std::size_t n = p.size();
  out.reserve(n - 1);
  auto at = [&](std::ptrdiff_t k) -> const Point& {
    return p[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(n) - 1))];
  };
  for (std::ptrdiff_t i = 0; i + 1 < static_cast<std::ptrdiff_t>(n); ++i) {
    const Point& prev = at(i - 1);
    const Point& a = at(i);
    const Point& b = at(i + 1);
    const Point& next = at(i + 2);
    out.push_back(CurveSegment{
        {a.first + (b.first - prev.first) / 6, a.second + (b.second - prev.second) / 6},
        {b.first - (next.first - a.first) / 6, b.second - (next.second - a.second) / 6},
        b});
  }
  return out;
}

Bounds ink_drawing_bounds(std::span<const Stroke> strokes, Bounds b) {
  for (const Stroke& stroke : strokes) {
    for (const Point& p : stroke) b.take(p);
    // With two points the handles lie on the straight line between them, so they cannot widen the
    // box.
    if (stroke.size() >= 3) {
      for (const CurveSegment& s : smooth_stroke(stroke)) {
        b.take(s.c1);
        b.take(s.c2);
      }
    }
  }
  return b;
}

Bounds stroke_point_bounds(std::span<const Stroke> strokes, Bounds b,
                           std::span<const Point> leading, std::span<const Point> trailing) {
  for (const Point& p : leading) b.take(p);
  for (const Stroke& stroke : strokes) {
    for (const Point& p : stroke) b.take(p);
  }
  for (const Point& p : trailing) b.take(p);
  return b;
}

// Segment end points are not taken, so the caller has to pass the points on the curve in
// start_points or end_points.
Bounds curve_path_bounds(std::span<const Point> start_points,
                         std::span<const CurveSegment> segments,
                         std::span<const Point> end_points, Bounds b) {
  for (const Point& p : start_points) b.take(p);
  for (const CurveSegment& s : segments) {
    b.take(s.c1);
    b.take(s.c2);
  }
  for (const Point& p : end_points) b.take(p);
  return b;
}

Bounds quad_bounds(std::span<const Quad> quads, Bounds b) {
  for (const Quad& q : quads) {
    for (std::size_t k = 0; k < 8; k += 2) b.take(q[k], q[k + 1]);
  }
  return b;
}

double closed_outline_length(std::span<const Point> points) {
  if (points.size() < 2) return 0;
  double total = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& a = points[i];
    // The modulo adds the edge from the last point back to the first, so two points 10 apart give
    // 20.
    const Point& b = points[(i + 1) % points.size()];
    total += distance(a.first, a.second, b.first, b.second);
  }
  return total;
}

// Finds how far a drawn line can reach past its quad and keeps the largest value. The height h
// runs from the first to the third point. A squiggle on a low quad also overshoots: h = 1 gives
// 0.5 overshoot plus 0.25 half width.
double markup_stroke_margin(std::span<const Quad> quads, std::string_view subtype) {
  double margin = 0;
  for (const Quad& q : quads) {
    const double h = distance(q[0], q[1], q[4], q[5]);
    double m = 0;
    if (subtype == "Squiggly") {
      const double a = std::max(0.06 * h, 0.75);
      const double w = std::max(0.5, 0.05 * h);
      m = std::max(2 * a - h, 0.0) + std::min(2.0, w) / 2;
    } else if (subtype == "StrikeOut" || subtype == "Underline") {
      m = std::min(3.0, std::max(0.5, 0.07 * h)) / 2;
    }
    if (!std::isnan(m)) margin = std::max(margin, m);
  }
  return margin;
}

std::vector<Stroke> map_strokes_between_rects(std::span<const Stroke> strokes, const Rect& from,
                                              const Rect& to) {
  std::vector<Stroke> out;
  out.reserve(strokes.size());
  for (const Stroke& stroke : strokes) {
    Stroke mapped;
    mapped.reserve(stroke.size());
    for (const Point& p : stroke) {
      mapped.emplace_back(map_axis(p.first, from[0], from[2], to[0], to[2]),
                          map_axis(p.second, from[1], from[3], to[1], to[3]));
    }
    out.push_back(std::move(mapped));
  }
  return out;
}

std::string cloud_outline_path(std::span<const Point> outline, double min_radius) {
  const std::size_t n = outline.size();
  double area = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = outline[i];
    const Point& b = outline[(i + 1) % n];
    area += a.first * b.second - b.first * a.second;
  }
  // The sign of the shoelace sum gives the winding direction, and o uses it to make the arcs bulge
  // outwards whichever way the outline runs.
  const double o = area >= 0 ? 1.0 : -1.0;
  // Raises the radius on long outlines, so that length alone cannot push the count far past 20000
  // arcs: a length of 80000 forces a radius of at least 2.
  const double length_radius = closed_outline_length(outline) / 40000;
  double r = std::max(min_radius, length_radius);
  if (std::isnan(min_radius) || std::isnan(length_radius)) r = min_radius;
  const double d = 2 * r;
  std::string out;
  if (n == 0) return "h\n";
  out += fmt::format("{} {} m\n", format_appearance_number(outline[0].first),
                     format_appearance_number(outline[0].second));
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = outline[i];
    const Point& b = outline[(i + 1) % n];
    const double L = distance(a.first, a.second, b.first, b.second);
    // Skips repeated points, whose direction would need a division by almost zero; the negation
    // covers NaN as well.
    if (!(L >= 0.000001)) continue;
    const double ux = (b.first - a.first) / L;
    const double uy = (b.second - a.second) / L;
    // Fits a whole number of arcs to the edge: L = 100 and d = 8 give 12.5, rounded to 13 arcs of
    // about 7.69. The cap is tested on the double, before the cast could overflow.
    const double q = std::round(L / d);
    std::size_t k = 1;
    if (q >= 10000) {
      k = 10000;
    } else if (q > 1) {
      k = static_cast<std::size_t>(q);
    }
    const double s = L / static_cast<double>(k);
    const double sx = ux * s;
    const double sy = uy * s;
    // A cubic with both handles offset by 2/3 of s rises to 3/4 of that, so the arc is half as
    // high as it is wide.
    const double bx = o * uy * s * 2 / 3;
    const double by = o * -ux * s * 2 / 3;
    for (std::size_t j = 0; j < k; ++j) {
      const double ax = a.first + static_cast<double>(j) * sx;
      const double ay = a.second + static_cast<double>(j) * sy;
      const double ex = a.first + static_cast<double>(j + 1) * sx;
      const double ey = a.second + static_cast<double>(j + 1) * sy;
      out += curve_to_text(ax + bx, ay + by, ex + bx, ey + by, ex, ey);
    }
  }
  out += "h\n";
  return out;
}

// Starts at the top, (10, 19), and steps 36 degrees counterclockwise, switching between the outer
// radius 9.5 and the inner 3.9.
std::array<std::string, 10> note_star_points() {
  std::array<std::string, 10> out;
  for (int i = 0; i < 10; ++i) {
    const double angle = i * std::numbers::pi / 5 + std::numbers::pi / 2;
    const double radius = i % 2 == 0 ? 9.5 : 3.9;
    out[static_cast<std::size_t>(i)] =
        fmt::format("{} {}", format_appearance_number(10 + radius * std::cos(angle)),
                    format_appearance_number(9.5 + radius * std::sin(angle)));
  }
  return out;
}

pdf::CosArray ink_list_arrays(std::span<const Stroke> strokes) {
  pdf::CosArray out;
  for (const Stroke& stroke : strokes) {
    if (!stroke.empty()) out.push_back(stroke_array(stroke));
  }
  return out;
}

pdf::CosArray outline_stroke_arrays(std::span<const Stroke> strokes) {
  pdf::CosArray out;
  for (const Stroke& stroke : strokes) {
    // Fewer than three points cannot enclose an area, so such strokes are left out;
    // ink_list_arrays drops just the empty ones.
    if (stroke.size() >= 3) out.push_back(stroke_array(stroke));
  }
  return out;
}

}  // namespace varnosta::annot
