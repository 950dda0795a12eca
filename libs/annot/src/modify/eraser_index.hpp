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
// against every segment: the segments, clipped to the points' box grown by
// the reach, are cut into at most about a million pieces that sit in a tree
// of boxes; each point walks down the boxes within its reach and stops at the
// first segment near enough, trying first the one that reached the point
// before. Memory is linear in the points and the pieces.
std::vector<std::uint8_t> points_within_reach(std::span<const Point> points, std::span<const Point> path,
                                              double reach);

}  // namespace varnosta::annot
