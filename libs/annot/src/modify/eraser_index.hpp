// Which points of a drawing an eraser path reaches.
#pragma once

#include "annot/comment_edits.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace varnosta::annot {

// One flag per point, set when the point lies within `reach` of the eraser
// path: of its one point, or of one of the segments between consecutive
// points (the projection clamped to the segment; a segment of no length
// measures to its first point). The flags are those of testing every point
// against every segment; the points sit in a tree of boxes that each segment
// walks, leaving out boxes out of its reach and taking whole boxes inside it,
// and points once reached are not tested again. Memory is linear in the
// number of points.
std::vector<std::uint8_t> points_within_reach(std::span<const Point> points, std::span<const Point> path,
                                              double reach);

}  // namespace varnosta::annot
