#pragma once

#include "content/matrix.hpp"
#include "edit/text_model.hpp"
#include "pdf/document.hpp"

#include <optional>
#include <span>
#include <utility>
#include <vector>

// Clip regions of text as page-space polygons.
namespace varnosta::edit {

double polygon_area2(std::span<const Point> points);
double polygon_perimeter(std::span<const Point> points);
bool polygon_is_solid(std::span<const Point> points);
// The subject clipped by the first clip polygon that leaves a solid result.
std::optional<Polygon> clip_polygon_first(std::span<const Polygon> clips, std::span<const Point> subject);
// The rectangle's corners through the matrix: none when not finite, an
// empty polygon when degenerate.
std::optional<Polygon> rect_to_quad(const Box& rect, const content::Matrix& m);
// Degenerate quads are skipped; the first rectangle that does not transform
// to finite corners sets `failed` and ends the list.
std::vector<Polygon> rect_quads(std::span<const Box> rects, const content::Matrix& m, bool& failed);
// (min, max) of the projections; (+inf, -inf) for no points.
std::pair<double, double> projection_extent(std::span<const Point> points, Point direction);
bool all_finite_numbers(const pdf::CosDocument& document, std::span<const pdf::CosObject> objects);

}  // namespace varnosta::edit
