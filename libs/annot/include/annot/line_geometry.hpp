#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

// Everything a Line comment draws, as segments and a text placement: the
// visible line (broken around an inline caption), its leader lines, the
// short leader of an offset caption, the caption and the line's two ends.
namespace varnosta::annot {

// x1 y1 x2 y2
using Segment = std::array<double, 4>;

struct LineCaption {
  std::string text;
  std::array<double, 6> matrix{};  // the caption's text matrix, font size 10
};

struct LineGeometry {
  std::optional<Segment> caption_leader;
  std::vector<Segment> line_segments;
  std::vector<Segment> leader_segments;
  std::optional<LineCaption> caption;
  std::array<Point, 2> ends{};  // where the line endings are drawn
};

// The geometry of L (four finite numbers) with border width `width`.
LineGeometry line_geometry(const pdf::CosDictionary& line, const std::array<double, 4>& l,
                           double width);

}  // namespace varnosta::annot
