#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The plane geometry that the appearance builders and the geometry checks
// share: smoothing hand-drawn strokes, bounding boxes, outline lengths, the
// reach of text-markup strokes, cloudy outlines, the note icon's star and
// the InkList arrays of strokes.
namespace varnosta::annot {

using Stroke = std::vector<Point>;

// First control point, second control point, end point.
struct CurveSegment {
  Point c1;
  Point c2;
  Point end;
};

// Minimum x and y, maximum x and y, and whether any point was taken in; a
// NaN coordinate never replaces a number.
struct Bounds {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool any = false;
  void take(double x, double y);
  void take(const Point& p) { take(p.first, p.second); }
};

// A uniform Catmull-Rom spline through the points, as n - 1 cubic segments.
std::vector<CurveSegment> smooth_stroke(std::span<const Point> stroke);
// Every point, and the control points of every stroke of three or more.
Bounds ink_drawing_bounds(std::span<const Stroke> strokes, Bounds start);
// The raw points of the strokes and of the optional leading and trailing
// point lists.
Bounds stroke_point_bounds(std::span<const Stroke> strokes, Bounds start,
                           std::span<const Point> leading = {},
                           std::span<const Point> trailing = {});
// The start points, the control points of the segments and the end points.
Bounds curve_path_bounds(std::span<const Point> start_points,
                         std::span<const CurveSegment> segments,
                         std::span<const Point> end_points, Bounds start);
Bounds quad_bounds(std::span<const Quad> quads, Bounds start);
// The length of the closed outline; 0 below two points.
double closed_outline_length(std::span<const Point> points);
// How far a text-markup stroke reaches beyond its quadrilaterals.
double markup_stroke_margin(std::span<const Quad> quads, std::string_view subtype);
// The strokes mapped from one rectangle (x0 y0 x1 y1) onto another.
std::vector<Stroke> map_strokes_between_rects(std::span<const Stroke> strokes, const Rect& from,
                                              const Rect& to);
// The path text of a scalloped outline around the closed outline, its arcs
// at least `min_radius` in bulge radius, at most 10000 an edge.
std::string cloud_outline_path(std::span<const Point> outline, double min_radius);
// "x y" of the ten points of the note icon's star.
std::array<std::string, 10> note_star_points();
// One Array of Reals per stroke with a point (InkList).
pdf::CosArray ink_list_arrays(std::span<const Stroke> strokes);
// One Array of Reals per stroke of three or more points (VNOutline).
pdf::CosArray outline_stroke_arrays(std::span<const Stroke> strokes);

}  // namespace varnosta::annot
