/*
 * Measures polygons, clips one against a list of others, maps boxes through a matrix into quads,
 * and checks that PDF objects are finite numbers. Polygons are implicitly closed: the last point
 * joins back to the first. The area and perimeter helpers feed one solidity test, which decides
 * whether a clip result or a transformed box is worth keeping.
 */
#include "edit/polygons.hpp"

#include <cmath>
#include <limits>

namespace varnosta::edit {

// Sums cross products taken relative to the first point, giving twice the signed area; the unit
// square (0,0),(1,0),(1,1),(0,1) yields 2, and reversing its order yields -2. Subtracting that
// point limits rounding loss for small shapes far from the origin.
double polygon_area2(std::span<const Point> points) {
  if (points.empty()) return 0;
  const auto [x0, y0] = points[0];
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [ax, ay] = points[i];
    const auto [bx, by] = points[(i + 1) % points.size()];
    sum += (ax - x0) * (by - y0) - (ay - y0) * (bx - x0);
  }
  return sum;
}

double polygon_perimeter(std::span<const Point> points) {
  if (points.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto [ax, ay] = points[i];
    const auto [bx, by] = points[(i + 1) % points.size()];
    sum += std::hypot(bx - ax, by - ay);
  }
  return sum;
}

bool polygon_is_solid(std::span<const Point> points) {
  if (points.size() < 3) return false;
  const double p = polygon_perimeter(points);
  // Scaling by the squared perimeter makes the tolerance independent of units. A NaN area or an
  // infinite perimeter fails the comparison, so such shapes count as not solid.
  return std::abs(polygon_area2(points)) > 1e-12 * p * p;
}

// Cuts the subject by the half-plane of each clip edge in turn, which is a true intersection only
// for convex clips. Returns the result for the first clip that leaves a solid shape, not a union
// over clips.
std::optional<Polygon> clip_polygon_first(std::span<const Polygon> clips, std::span<const Point> subject) {
  if (subject.size() < 3) return std::nullopt;
  for (const Polygon& clip : clips) {
    if (clip.size() < 3) continue;
    const double area = polygon_area2(clip);
    // The sign makes inside non-negative for either winding. A NaN area makes each side test
    // false, which empties the result and moves on to the next clip.
    const double s = std::isnan(area) ? std::numeric_limits<double>::quiet_NaN()
                                      : (area < 0 ? -1.0 : 1.0);
    Polygon current(subject.begin(), subject.end());
    for (std::size_t k = 0; k < clip.size() && !current.empty(); ++k) {
      const Point a = clip[k];
      const Point b = clip[(k + 1) % clip.size()];
      auto side = [&](const Point& p) {
        return ((p.second - a.second) * (b.first - a.first) -
                (p.first - a.first) * (b.second - a.second)) * s;
      };
      Polygon next;
      next.reserve(current.size() + 2);
      for (std::size_t i = 0; i < current.size(); ++i) {
        const Point sp = current[i];
        const Point ep = current[(i + 1) % current.size()];
        const double vs = side(sp);
        const double ve = side(ep);
        const bool s_in = vs >= 0;
        const bool e_in = ve >= 0;
        auto cross = [&] {
          // Called only when the ends lie on different sides, so the divisor is not zero: vs = 3
          // and ve = -1 give t = 0.75.
          const double t = vs / (vs - ve);
          return Point{sp.first + (ep.first - sp.first) * t, sp.second + (ep.second - sp.second) * t};
        };
        if (s_in) {
          next.push_back(sp);
          if (!e_in) next.push_back(cross());
        } else if (e_in) {
          next.push_back(cross());
        }
      }
      current = std::move(next);
    }
    if (polygon_is_solid(current)) {
      // Beyond 32 points the bounding box is returned instead, which can cover more than the real
      // intersection.
      if (current.size() > 32) {
        double x0 = current[0].first, y0 = current[0].second, x1 = x0, y1 = y0;
        for (const auto& [x, y] : current) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
        current = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
      }
      return current;
    }
  }
  return std::nullopt;
}

// Nullopt means a non-finite result; an empty polygon means the box collapsed to no area.
std::optional<Polygon> rect_to_quad(const Box& r, const content::Matrix& m) {
  const Point corners[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
  Polygon out;
  out.reserve(4);
  for (const auto& [x, y] : corners) {
    const double tx = m.a * x + m.c * y + m.e;
    const double ty = m.b * x + m.d * y + m.f;
    if (!std::isfinite(tx) || !std::isfinite(ty)) return std::nullopt;
    out.emplace_back(tx, ty);
  }
  // Finite corners can still overflow here when multiplied; without this check they would pass for
  // a collapsed box.
  if (!std::isfinite(polygon_area2(out)) || !std::isfinite(polygon_perimeter(out))) return std::nullopt;
  if (!polygon_is_solid(out)) return Polygon{};
  return out;
}

// Sets failed but never clears it, so the caller must initialise it; quads built before the
// failure are still returned.
std::vector<Polygon> rect_quads(std::span<const Box> rects, const content::Matrix& m, bool& failed) {
  std::vector<Polygon> out;
  for (const Box& r : rects) {
    auto quad = rect_to_quad(r, m);
    if (!quad) {
      failed = true;
      break;
    }
    if (!quad->empty()) out.push_back(std::move(*quad));
  }
  return out;
}

// With no usable points the result is (inf, -inf), so lo > hi marks it empty. Values scale with
// the length of d.
std::pair<double, double> projection_extent(std::span<const Point> points, Point d) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (const auto& [x, y] : points) {
    const double v = x * d.first + y * d.second;
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  return {lo, hi};
}

// An empty span gives true.
bool all_finite_numbers(const pdf::CosDocument& document, std::span<const pdf::CosObject> objects) {
  for (const pdf::CosObject& object : objects) {
    const pdf::SharedObject resolved = pdf::resolve_object(document, object);
    if (!resolved) return false;
    if (resolved->as_integer() != nullptr) continue;
    const double* r = resolved->as_real();
    if (r == nullptr || !std::isfinite(*r)) return false;
  }
  return true;
}

}  // namespace varnosta::edit
