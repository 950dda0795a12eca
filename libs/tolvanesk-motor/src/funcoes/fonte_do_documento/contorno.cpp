/*
 * Turns canvas loops into font outlines, one for each call of trace_glyph_outline. The context
 * holds the position between calls, so a caller repeats the call on the same context until nothing
 * comes back. A loop is weighed by signed_area, thinned by simplify_loop, then marked with corners
 * and scaled.
 */
#include "funcoes/fonte_do_documento/contorno.hpp"

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

namespace {

// In canvas pixels: the farthest a dropped point may lie from the segment that replaces it.
constexpr double tolerance = 0.28;

// The sign gives the direction: (0,0), (2,0), (2,2), (0,2) gives +4, and the reverse order -4.
double signed_area(const CanvasLoop& loop) {
  double sum = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const CanvasPoint& p = loop[i];
    const CanvasPoint& q = loop[(i + 1) % loop.size()];
    sum += p.x * q.y - p.y * q.x;
  }
  return 0.5 * sum;
}

double segment_distance(CanvasPoint p, CanvasPoint s, CanvasPoint e) {
  const double ex = e.x - s.x, ey = e.y - s.y;
  const double length2 = ex * ex + ey * ey;
  if (length2 == 0) return std::hypot(p.x - s.x, p.y - s.y);
  const double t = std::clamp(((p.x - s.x) * ex + (p.y - s.y) * ey) / length2, 0.0, 1.0);
  return std::hypot(p.x - (s.x + t * ex), p.y - (s.y + t * ey));
}

// Ramer–Douglas–Peucker with an explicit stack of kept pairs.
std::vector<CanvasPoint> simplify_chain(const std::vector<CanvasPoint>& chain) {
  if (chain.size() < 3) return chain;
  std::vector<bool> keep(chain.size(), false);
  keep.front() = keep.back() = true;
  std::vector<std::pair<std::size_t, std::size_t>> pending{{0, chain.size() - 1}};
  while (!pending.empty()) {
    const auto [s, e] = pending.back();
    pending.pop_back();
    double farthest = -1;
    std::size_t at = s;
    for (std::size_t i = s + 1; i < e; ++i) {
      const double d = segment_distance(chain[i], chain[s], chain[e]);
      if (d > farthest) {
        farthest = d;
        at = i;
      }
    }
    if (at == s || !(farthest > tolerance)) continue;
    keep[at] = true;
    pending.emplace_back(at, e);
    pending.emplace_back(s, at);
  }
  std::vector<CanvasPoint> out;
  for (std::size_t i = 0; i < chain.size(); ++i)
    if (keep[i]) out.push_back(chain[i]);
  return out;
}

// A closed loop has no ends to hold fixed, so it is split at point 0 and the point farthest from
// it. Each half drops its last point, which opens the other half.
std::vector<CanvasPoint> simplify_loop(const CanvasLoop& loop) {
  if (loop.size() < 5) return loop;
  std::size_t f = 0;
  double farthest = -1;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const double d = std::hypot(loop[i].x - loop[0].x, loop[i].y - loop[0].y);
    if (d > farthest) {
      farthest = d;
      f = i;
    }
  }
  const std::vector<CanvasPoint> first(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(f) + 1);
  std::vector<CanvasPoint> second(loop.begin() + static_cast<std::ptrdiff_t>(f), loop.end());
  second.push_back(loop[0]);
  auto a = simplify_chain(first);
  auto b = simplify_chain(second);
  std::vector<CanvasPoint> out(a.begin(), a.end() - 1);
  out.insert(out.end(), b.begin(), b.end() - 1);
  return out;
}

}  // namespace

std::optional<std::vector<TracedPoint>> trace_glyph_outline(TracingContext& context) {
  while (context.next < context.loops.size()) {
    const CanvasLoop& loop = context.loops[context.next++];
    const double area = signed_area(loop);
    // Loops of negative direction survive at half the area demanded of the others.
    const bool keep = area > 0 ? std::fabs(area) >= context.min_area : std::fabs(area) >= 0.5 * context.min_area;
    if (!keep) continue;
    const std::vector<CanvasPoint> points = simplify_loop(loop);
    const std::size_t n = points.size();
    const double limit = 0.12 * context.px_per_em;
    std::vector<TracedPoint> out(n);
    bool any_corner = false;
    for (std::size_t i = 0; i < n; ++i) {
      bool corner = true;
      // A point is smooth only if both edges are at most 0.12 em and the turn is under 0.62
      // radians, about 35.5 degrees. A 30-degree turn is smooth, a 45-degree one a corner.
      if (n > 3) {
        const CanvasPoint q = points[(i + n - 1) % n];
        const CanvasPoint p = points[i];
        const CanvasPoint r = points[(i + 1) % n];
        const double ux = p.x - q.x, uy = p.y - q.y, vx = r.x - p.x, vy = r.y - p.y;
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (lu > 0 && lv > 0 && lu <= limit && lv <= limit) {
          // Rounding can push the cosine just past 1, where acos gives NaN.
          const double turn = std::acos(std::clamp((ux * vx + uy * vy) / (lu * lv), -1.0, 1.0));
          corner = !(turn < 0.62);
        }
      }
      any_corner = any_corner || corner;
      out[i] = {(points[i].x + context.dx) * context.units_per_px, -(points[i].y + context.dy) * context.units_per_px,
                corner};
    }
    // Guarantees at least one corner in every outline returned with points.
    if (!any_corner && !out.empty()) out[0].corner = true;
    return out;
  }
  return std::nullopt;
}

}  // namespace tolvanesk::motor
