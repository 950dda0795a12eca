#pragma once

#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/path.hpp"

#include <optional>

// The small geometry layer of the interpreter's paths: affine maps of
// paths and rectangles, the control-point box, the exact box (curve
// extremes), and rectangle recognition.
namespace tovrin::interpret {

// Every point of every element, control points included; none for a path
// without points.
std::optional<Rect> path_control_bounds(const InterpPath& path);
// The tight box: lines by their ends, curves by their end points and the
// extremes between them.
std::optional<Rect> path_exact_bounds(const InterpPath& path);
// The same box of one cubic from p0.
Rect cubic_exact_bounds(Point p0, Point c1, Point c2, Point p3);

InterpPath transform_path(const InterpPath& path, const Matrix& m);
// The box of a rectangle's four corners under m.
Rect transform_rect(const Rect& rect, const Matrix& m);

// A path is a rectangle when it has exactly five elements: a move, three
// lines and a close or a line back to the start exactly; each edge changes
// exactly one coordinate and no two corners coincide. The rectangle is the
// box of the corners.
std::optional<Rect> path_as_rect(const InterpPath& path);
// The closed path of a rectangle: move, three lines, close.
InterpPath rect_to_path(const Rect& rect);

// A rectangle with x0 <= x1 and y0 <= y1.
Rect normalized(const Rect& rect);

}  // namespace tovrin::interpret
