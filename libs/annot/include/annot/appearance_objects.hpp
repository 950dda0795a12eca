#pragma once

#include "annot/appearance_inputs.hpp"
#include "annot/comment_record.hpp"
#include "fonts/standard_fonts.hpp"
#include "pdf/document.hpp"
#include "pdf/object.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The Form XObject every appearance becomes, and the small pieces that
// builders put into appearance content and resources.
namespace varnosta::annot {

// Type XObject, Subtype Form, FormType 1, BBox, Resources, then the Flate
// filter of the compressed content.
pdf::CosStream make_appearance_xobject(const Rect& bbox, std::string_view content,
                                       pdf::CosDictionary resources);
// "r g b rg\n" and "r g b RG\n"
std::string fill_colour_operator(const Colour& colour);
std::string stroke_colour_operator(const Colour& colour);
// The resource name of a standard font ("Helv", "HeBo", ...).
std::string_view standard_font_resource_name(fonts::StandardFont font);
// One entry: the resource name and its Type1 font dictionary.
pdf::CosDictionary standard_font_resource(fonts::StandardFont font);
// Type ExtGState, BM Multiply for highlighters, CA and ca.
pdf::CosDictionary opacity_ext_gstate(bool multiply, double stroke, double fill);
// QuadPoints (references followed, at most its first 80007 entries) as
// quadrilaterals; none when it is not an array or gives none.
std::optional<std::vector<Quad>> read_quad_points(const pdf::CosDocument& document,
                                                  const pdf::CosDictionary& dict);
// IC when it is a colour, else the fallback.
std::optional<Colour> interior_colour_or(const pdf::CosDictionary& dict,
                                         std::optional<Colour> fallback);
// The Names as text, or none when an element is not a Name.
std::optional<std::vector<std::string>> read_name_texts(std::span<const pdf::CosObject> elements);
// The path of a circle centred at (a, 10) with radius b.
std::string icon_circle(double a, double b);

}  // namespace varnosta::annot
