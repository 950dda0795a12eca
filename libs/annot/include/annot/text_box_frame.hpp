#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <utility>

// The frame of a text box or typewriter text: a rectangle, an oval or a
// circle around the box, with Rect the frame's bounds, RD the distances
// from frame to box and VNBorderShape the frame's kind.
namespace varnosta::annot {

// Writes Rect, and writes or removes VNBorderShape and RD. Shapes: 0
// rectangle, 1 oval, 2 circle (sized around the text itself); any other
// value is a rectangle.
void set_text_box_frame(pdf::CosDictionary& dict, const Rect& box, std::uint8_t shape,
                        double border_width);
// The room the text has across its lines: the box's height when the text is
// turned by 90 or 270 degrees, else its width.
double text_box_inner_width(const pdf::CosDictionary& dict, const Rect& box);
// (width of the widest line, height of the block) of Contents wrapped at
// `width` in the DA's font size.
std::pair<double, double> text_block_size(const pdf::CosDictionary& dict, double width);

}  // namespace varnosta::annot
