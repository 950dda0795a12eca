#pragma once

#include "annot/comment_record.hpp"

#include <cstdint>
#include <optional>
#include <utility>

// The look a new comment gets when its creator does not choose one, and the
// geometry of text boxes with a callout or a round border.
namespace varnosta::annot {

// Writes colour, opacity, width, fill, border colour, the two further
// opacities and the border shape of the request from its kind (and its
// markup style or stamp kind).
void default_annotation_style(NewAnnotation& request);

// The box that encloses an oval (1) or circle (2) border around the
// rectangle, or the rectangle normalised for shape 0.
Rect border_shape_box(const Rect& rect, std::uint8_t shape,
                      const std::optional<std::pair<double, double>>& text_size, double border_width);

// 0 left, 1 right, 2 top, 3 bottom.
std::uint8_t rect_side_of_point(const Rect& rect, const Point& point);
// The callout's knee 12 points outside the side's middle.
Point callout_knee(const Rect& rect, std::uint8_t side);

}  // namespace varnosta::annot
