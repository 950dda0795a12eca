#pragma once

#include "annot/comment_record.hpp"
#include "pdf/object.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Drawing pieces that several appearance builders share: the ten line
// endings, the dash pattern of a border, ellipses, the text box inside an
// oval, circular or cloudy frame, and the readers of RD and of the private
// border shape of text boxes.
namespace varnosta::annot {

enum class BorderShape : std::uint8_t { Rectangle, Oval, Circle };

// Always Rectangle for a callout (a dictionary with CL); else VNBorderShape
// Oval or Circle.
BorderShape read_border_shape(const pdf::CosDictionary& dict);
// Valid UTF-8 and one of the ten names.
bool is_known_line_ending(std::string_view name);
// Appends the ending at the tip, oriented by the other point; false when
// the name is unknown or the direction is not finite.
bool draw_line_ending(std::string& content, std::string_view name, const Point& tip,
                      const Point& other, double width);
// "[d1 d2 ...] 0 d\n" for a dashed border, empty text otherwise.
std::string dash_operator(const pdf::CosDictionary& dict);
// The ellipse inscribed in the rectangle, counter-clockwise from its right.
std::string ellipse_path(const Rect& rect);
// The text box inside an oval or circular frame.
Rect shape_text_box(const Rect& rect, BorderShape shape, double border_width);
// RD as four insets (above -0.001, negatives raised to 0).
std::optional<std::array<double, 4>> read_shape_insets(const pdf::CosDictionary& dict);
// RD as four numbers, each zero or positive and finite.
std::optional<std::array<double, 4>> read_rect_differences(const pdf::CosDictionary& dict);
// The text box inside a cloudy border of radius c and stroke width w, or
// none below 1 by 1.
std::optional<Rect> cloudy_text_box(const pdf::CosDictionary& dict, const Rect& rect, double c,
                                    double w);

}  // namespace varnosta::annot
