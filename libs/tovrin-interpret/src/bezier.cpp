/*
 * Measures, transforms and recognises paths. The box functions gather points through one growing
 * optional box, which stays empty until the first point arrives. Control bounds take the points as
 * stored, while exact bounds walk the path with a current point and solve each curve for its
 * turning points. Quadratics are raised to cubics first, so a single solver serves both kinds of
 * curve.
 */
#include "tovrin-interpret/bezier.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin::interpret {

namespace {

// The first point sets all four sides, so no sentinel box is needed. Argument order matters for
// NaN: std::min and std::max keep the box's value when a later coordinate is NaN, but a NaN in the
// first point stays.
void extend(std::optional<Rect>& box, Point p) {
  if (!box) {
    box = Rect{p.x, p.y, p.x, p.y};
    return;
  }
  box->x0 = std::min(box->x0, p.x);
  box->y0 = std::min(box->y0, p.y);
  box->x1 = std::max(box->x1, p.x);
  box->y1 = std::max(box->y1, p.y);
}

// The parameters in (0, 1) where one coordinate of a cubic has a turning
// point: the roots of the derivative a·t² + b·t + c.
int cubic_extremes(double p0, double p1, double p2, double p3, double out[2]) {
  // The derivative's common factor 3 is divided out, which leaves the roots unchanged. For 0, 1,
  // 1, 0 this gives a = 0, b = -2, c = 1, so the turn is at t = 0.5, where the curve reaches 0.75.
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  int n = 0;
  auto keep = [&](double t) {
    if (t > 0 && t < 1) out[n++] = t;
  };
  // With a near zero the quadratic formula would divide by almost nothing, so the linear equation
  // is solved instead. If b vanishes too, the slope is constant and there is no turning point.
  if (std::abs(a) < 1e-12) {
    if (std::abs(b) > 1e-12) keep(-c / b);
    return n;
  }
  const double disc = b * b - 4 * a * c;
  // No real root means the coordinate never turns back. A zero discriminant stores the same root
  // twice, which does not change the box and still fits the two slots.
  if (disc < 0) return n;
  const double root = std::sqrt(disc);
  keep((-b + root) / (2 * a));
  keep((-b - root) / (2 * a));
  return n;
}

double cubic_at(double p0, double p1, double p2, double p3, double t) {
  const double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
}

}  // namespace

// A Bezier curve lies inside the hull of its control points, so this box encloses the path but may
// be larger than it. Empty when no element carries a point.
std::optional<Rect> path_control_bounds(const InterpPath& path) {
  std::optional<Rect> box;
  for (const PathElement& e : path.elements) {
    switch (e.verb) {
      case PathVerb::MoveTo:
      case PathVerb::LineTo: extend(box, e.points[0]); break;
      case PathVerb::QuadTo:
        extend(box, e.points[0]);
        extend(box, e.points[1]);
        break;
      case PathVerb::CubicTo:
        for (const Point& p : e.points) extend(box, p);
        break;
      case PathVerb::Close: break;
    }
  }
  return box;
}

Rect cubic_exact_bounds(Point p0, Point c1, Point c2, Point p3) {
  std::optional<Rect> box;
  extend(box, p0);
  extend(box, p3);
  double ts[2];
  const int nx = cubic_extremes(p0.x, c1.x, c2.x, p3.x, ts);
  for (int k = 0; k < nx; ++k) {
    // The whole curve point is added, not just the coordinate that turns. It lies on the curve, so
    // it cannot make the box too large.
    extend(box, Point{cubic_at(p0.x, c1.x, c2.x, p3.x, ts[k]), cubic_at(p0.y, c1.y, c2.y, p3.y, ts[k])});
  }
  const int ny = cubic_extremes(p0.y, c1.y, c2.y, p3.y, ts);
  for (int k = 0; k < ny; ++k) {
    extend(box, Point{cubic_at(p0.x, c1.x, c2.x, p3.x, ts[k]), cubic_at(p0.y, c1.y, c2.y, p3.y, ts[k])});
  }
  return *box;
}

std::optional<Rect> path_exact_bounds(const InterpPath& path) {
  std::optional<Rect> box;
  Point current;
  Point start;
  for (const PathElement& e : path.elements) {
    switch (e.verb) {
      case PathVerb::MoveTo:
        extend(box, e.points[0]);
        current = start = e.points[0];
        break;
      case PathVerb::LineTo:
        extend(box, e.points[0]);
        current = e.points[0];
        break;
      case PathVerb::QuadTo: {
        // Raised to the equivalent cubic.
        const Point q = e.points[0];
        const Point end = e.points[1];
        // Each inner control point lies two thirds of the way from an end to the quadratic's
        // control. With x values 0, 3, 6 they become 2 and 4.
        const Point c1{current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y)};
        const Point c2{end.x + 2.0 / 3 * (q.x - end.x), end.y + 2.0 / 3 * (q.y - end.y)};
        const Rect r = cubic_exact_bounds(current, c1, c2, end);
        extend(box, {r.x0, r.y0});
        extend(box, {r.x1, r.y1});
        current = end;
        break;
      }
      case PathVerb::CubicTo: {
        const Rect r = cubic_exact_bounds(current, e.points[0], e.points[1], e.points[2]);
        extend(box, {r.x0, r.y0});
        extend(box, {r.x1, r.y1});
        current = e.points[2];
        break;
      }
      // A segment that follows without a new MoveTo starts from the subpath's first point.
      case PathVerb::Close: current = start; break;
    }
  }
  return box;
}

InterpPath transform_path(const InterpPath& path, const Matrix& m) {
  InterpPath out;
  out.elements.reserve(path.elements.size());
  for (PathElement e : path.elements) {
    // Only the slots the verb uses are mapped; the rest are copied as they are.
    const int points = e.verb == PathVerb::Close     ? 0
                       : e.verb == PathVerb::CubicTo ? 3
                       : e.verb == PathVerb::QuadTo  ? 2
                                                     : 1;
    for (int k = 0; k < points; ++k) e.points[static_cast<std::size_t>(k)] = m.apply(e.points[static_cast<std::size_t>(k)]);
    out.elements.push_back(e);
  }
  return out;
}

// All four corners are mapped because under rotation or skew two opposite ones no longer span the
// box. The result has ordered sides even if the matrix mirrors.
Rect transform_rect(const Rect& rect, const Matrix& m) {
  std::optional<Rect> box;
  extend(box, m.apply({rect.x0, rect.y0}));
  extend(box, m.apply({rect.x1, rect.y0}));
  extend(box, m.apply({rect.x1, rect.y1}));
  extend(box, m.apply({rect.x0, rect.y1}));
  return *box;
}

// Accepts exactly five elements: a MoveTo, three LineTos, then a Close or a LineTo back to the
// start. Coordinates are compared exactly, without tolerance.
std::optional<Rect> path_as_rect(const InterpPath& path) {
  const auto& e = path.elements;
  if (e.size() != 5 || e[0].verb != PathVerb::MoveTo) return std::nullopt;
  for (int k = 1; k <= 3; ++k) {
    if (e[static_cast<std::size_t>(k)].verb != PathVerb::LineTo) return std::nullopt;
  }
  const Point corner[4] = {e[0].points[0], e[1].points[0], e[2].points[0], e[3].points[0]};
  if (e[4].verb == PathVerb::LineTo) {
    if (!(e[4].points[0] == corner[0])) return std::nullopt;
  } else if (e[4].verb != PathVerb::Close) {
    return std::nullopt;
  }
  for (int k = 0; k < 4; ++k) {
    const Point a = corner[k];
    const Point b = corner[(k + 1) % 4];
    if ((a.x != b.x) == (a.y != b.y)) return std::nullopt;  // diagonal or zero length
  }
  for (int i = 0; i < 4; ++i) {
    for (int j = i + 1; j < 4; ++j) {
      // Catches paths that double back, such as (0,0), (4,0), (4,3), (4,0), whose edges all pass
      // the axis test.
      if (corner[i] == corner[j]) return std::nullopt;
    }
  }
  std::optional<Rect> box;
  for (const Point& p : corner) extend(box, p);
  return box;
}

// Corners are taken as given, so swapping just one pair of sides reverses the winding.
InterpPath rect_to_path(const Rect& rect) {
  InterpPath path;
  path.move_to({rect.x0, rect.y0});
  path.line_to({rect.x1, rect.y0});
  path.line_to({rect.x1, rect.y1});
  path.line_to({rect.x0, rect.y1});
  path.close();
  return path;
}

Rect normalized(const Rect& rect) {
  return Rect{std::min(rect.x0, rect.x1), std::min(rect.y0, rect.y1), std::max(rect.x0, rect.x1),
              std::max(rect.y0, rect.y1)};
}

}  // namespace tovrin::interpret
