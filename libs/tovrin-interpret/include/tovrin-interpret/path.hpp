#pragma once

#include "tovrin-interpret/geometry.hpp"

#include <array>
#include <cstdint>
#include <vector>

// The Bézier paths that content builds and devices receive.
namespace tovrin::interpret {

enum class PathVerb : std::uint8_t { MoveTo, LineTo, QuadTo, CubicTo, Close };

// One element: a move or line uses points[0]; a quadratic segment its
// control point and end in points[0..1]; a cubic its two control points and
// end in points[0..2].
struct PathElement {
  PathVerb verb = PathVerb::MoveTo;
  std::array<Point, 3> points{};
  friend bool operator==(const PathElement&, const PathElement&) = default;
};

struct InterpPath {
  std::vector<PathElement> elements;

  bool empty() const { return elements.empty(); }
  std::size_t size() const { return elements.size(); }
  void clear() { elements.clear(); }
  void move_to(Point p) { elements.push_back({PathVerb::MoveTo, {p, {}, {}}}); }
  void line_to(Point p) { elements.push_back({PathVerb::LineTo, {p, {}, {}}}); }
  void cubic_to(Point c1, Point c2, Point end) { elements.push_back({PathVerb::CubicTo, {c1, c2, end}}); }
  void close() { elements.push_back({PathVerb::Close, {}}); }
  bool ends_with_close() const { return !elements.empty() && elements.back().verb == PathVerb::Close; }
  friend bool operator==(const InterpPath&, const InterpPath&) = default;
};

// The points an element carries.
constexpr std::size_t path_element_points(PathVerb verb) {
  switch (verb) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo: return 1;
    case PathVerb::QuadTo: return 2;
    case PathVerb::CubicTo: return 3;
    case PathVerb::Close: return 0;
  }
  return 0;
}

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

}  // namespace tovrin::interpret
