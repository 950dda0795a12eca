#pragma once

#include "annot/comment_access.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>

// Writing the pieces of appearance content: numbers, points with their
// path operator, segments.
namespace varnosta::annot::content_text {

inline std::string n(double v) { return format_appearance_number(v); }

// "x y OP\n"
inline std::string point(double x, double y, std::string_view op) {
  return fmt::format("{} {} {}\n", n(x), n(y), op);
}

// "x1 y1 m\nx2 y2 l\nS\n"
inline std::string stroked_segment(double x1, double y1, double x2, double y2) {
  return point(x1, y1, "m") + point(x2, y2, "l") + "S\n";
}

}  // namespace varnosta::annot::content_text
