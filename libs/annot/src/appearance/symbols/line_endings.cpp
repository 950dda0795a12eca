/*
 * Draws line endings and supplies the dash, ellipse, border shape and inset helpers used in
 * building appearances. The drawing helpers append or return content stream text and leave colour
 * and line width to the caller. The readers answer a malformed entry with an empty optional, an
 * empty string or a default instead of an error, so the caller decides what to fall back on.
 */
#include "annot/line_endings.hpp"

#include "annot/appearance_inputs.hpp"
#include "annot/comment_access.hpp"
#include "base/utf8.hpp"
#include "entry_numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

std::string n(double v) { return format_appearance_number(v); }

constexpr double cos30 = 0.8660254037844387;
constexpr double sin30 = 0.49999999999999994;
constexpr double sqrt_half = 0.7071067811865476;
// Distance of the control points, as a fraction of the radius, at which a cubic Bézier curve
// closely follows a quarter circle.
constexpr double kappa = 0.55228475;

std::string segment(double x0, double y0, double x1, double y1) {
  return fmt::format("{} {} m {} {} l S\n", n(x0), n(y0), n(x1), n(y1));
}

std::optional<std::array<double, 4>> rd_numbers(const pdf::CosDictionary& dict) {
  auto v = read_number_array_entry(dict, "RD");
  if (!v || v->size() != 4) return std::nullopt;
  return std::array<double, 4>{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

}  // namespace

// A CL entry forces a rectangle before the named shape is even read, and a missing or unrecognised
// name gives one too.
BorderShape read_border_shape(const pdf::CosDictionary& dict) {
  if (dict.get("CL") != nullptr) return BorderShape::Rectangle;
  const auto name = pdf::dict_get_name(dict, "VNBorderShape");
  if (name == "Oval") return BorderShape::Oval;
  if (name == "Circle") return BorderShape::Circle;
  return BorderShape::Rectangle;
}

bool is_known_line_ending(std::string_view name) {
  // The UTF-8 check comes first, so the lookup is given only well-formed text.
  return base::is_valid_utf8(name) && line_ending_from_name(name).has_value();
}

// Appends the marker at tip, turned by the direction from tip to other. It returns false for an
// unknown name or for non-finite numbers. None draws nothing and succeeds, and so do coinciding
// points, which give no direction to follow.
bool draw_line_ending(std::string& content, std::string_view name, const Point& tip,
                      const Point& other, double width) {
  if (name == "None") return true;
  if (!is_known_line_ending(name)) return false;
  const double px = tip.first;
  const double py = tip.second;
  const double dx = other.first - px;
  const double dy = other.second - py;
  if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
  const double length = std::hypot(dx, dy);
  if (!std::isfinite(length)) return false;
  if (length == 0) return true;
  // The marker grows with the line width: width 1 gives s = 9 and h = 4.5, and a negative width
  // counts as 0.
  const double s = 3 * std::max(width, 0.0) + 6;
  if (!std::isfinite(s)) return false;
  const double h = s / 2;
  const double ux = dx / length;
  const double uy = dy / length;
  if (name == "Square") {
    content += fmt::format("{} {} {} {} re h B\n", n(px - h), n(py - h), n(s), n(s));
  } else if (name == "Circle") {
    content += ellipse_path({px - h, py - h, px + h, py + h});
    content += "B\n";
  } else if (name == "Diamond") {
    // The corners lie h away along the line and across it, so the diamond turns with the line,
    // while Square and Circle ignore its direction.
    content += fmt::format("{} {} m {} {} l {} {} l {} {} l h B\n", n(px + h * ux), n(py + h * uy),
                           n(px - h * uy), n(py + h * ux), n(px - h * ux), n(py - h * uy),
                           n(px + h * uy), n(py - h * ux));
  } else if (name.ends_with("OpenArrow") || name.ends_with("ClosedArrow")) {
    // The barbs leave the tip at 30 degrees on either side of v. For a tip at (0, 0), the other
    // end at (100, 0) and width 1, they end at about (7.79, 4.5) and (7.79, -4.5). A leading R
    // negates v, which puts the barbs beyond the tip instead of over the line.
    const bool reversed = name.starts_with('R');
    const double vx = reversed ? -ux : ux;
    const double vy = reversed ? -uy : uy;
    const double ax = px + s * (vx * cos30 - vy * sin30);
    const double ay = py + s * (vx * sin30 + vy * cos30);
    const double bx = px + s * (vx * cos30 + vy * sin30);
    const double by = py + s * (vy * cos30 - vx * sin30);
    content += fmt::format("{} {} m {} {} l {} {} l {}\n", n(ax), n(ay), n(px), n(py), n(bx),
                           n(by), name.ends_with("ClosedArrow") ? "h B" : "S");
  } else if (name == "Butt") {
    // (a, b) is the line's direction turned by 90 degrees, so the bar crosses at a right angle.
    const double a = -uy;
    const double b = ux;
    content += segment(px - h * a, py - h * b, px + h * a, py + h * b);
  } else if (name == "Slash") {
    // Here the direction is turned by 135 degrees: u = (1, 0) gives about (-0.71, 0.71), a bar
    // crossing the line at 45 degrees.
    const double a = -(ux + uy) * sqrt_half;
    const double b = (ux - uy) * sqrt_half;
    content += segment(px - h * a, py - h * b, px + h * a, py + h * b);
  }
  return true;
}

// Returns the d operator for a dashed border, or an empty string, which leaves the dash state as
// it is. Once BS is a dictionary it decides alone, and Border is not consulted even if the BS
// style is not dashed.
std::string dash_operator(const pdf::CosDictionary& dict) {
  const pdf::CosArray* dashes = nullptr;
  static const pdf::CosArray default_dash{pdf::CosObject::integer(3)};
  if (const pdf::CosObject* bs_value = dict.get("BS");
      bs_value != nullptr && bs_value->dictionary_or_stream_dict() != nullptr) {
    const pdf::CosDictionary& bs = *bs_value->dictionary_or_stream_dict();
    const pdf::CosObject* style = bs.get("S");
    if (style == nullptr || !style->is_name("D")) return {};
    const pdf::CosObject* d = bs.get("D");
    if (d == nullptr) {
      // Style D without its own array uses the single length 3, which PDF reads as 3 on and 3 off.
      dashes = &default_dash;
    } else {
      dashes = d->as_array();
    }
  } else if (const pdf::CosObject* border = dict.get("Border")) {
    const pdf::CosArray* items = border->as_array();
    if (items == nullptr || items->size() < 4) return {};
    // The dash array is the optional fourth item of Border; a value that is not an array ends in
    // the null check below.
    dashes = (*items)[3].as_array();
  }
  if (dashes == nullptr || dashes->empty() || dashes->size() > 64) return {};
  const auto numbers = numbers_from_objects(*dashes);
  if (!numbers) return {};
  bool positive = false;
  std::string text;
  for (double v : *numbers) {
    if (!std::isfinite(v) || v < 0) return {};
    positive = positive || v > 0;
    if (!text.empty()) text.push_back(' ');
    text += n(v);
  }
  // PDF needs at least one non-zero length, so [0 3] is accepted while [0 0] gives no operator.
  if (!positive) return {};
  return "[" + text + "] 0 d\n";
}

// The path starts at the rightmost point and runs anticlockwise in four quarter curves. It is
// closed but not painted, so the caller has to append a painting operator.
std::string ellipse_path(const Rect& r) {
  const double cx = (r[0] + r[2]) / 2;
  const double cy = (r[1] + r[3]) / 2;
  const double rx = (r[2] - r[0]) / 2;
  const double ry = (r[3] - r[1]) / 2;
  const double kx = kappa * rx;
  const double ky = kappa * ry;
  std::string out = fmt::format("{} {} m\n", n(cx + rx), n(cy));
  out += curve_to_text(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
  out += curve_to_text(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
  out += curve_to_text(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
  out += curve_to_text(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
  out += "h\n";
  return out;
}

Rect shape_text_box(const Rect& rect, BorderShape shape, double border_width) {
  // The corners are put in order first, because a rect may list them either way round.
  const double x0 = entry_numbers::min_number(rect[0], rect[2]);
  const double x1 = entry_numbers::max_number(rect[0], rect[2]);
  const double y0 = entry_numbers::min_number(rect[1], rect[3]);
  const double y1 = entry_numbers::max_number(rect[1], rect[3]);
  const double hw = (x1 - x0) / 2;
  const double hh = (y1 - y0) / 2;
  const double cx = (x0 + x1) / 2;
  const double cy = (y0 + y1) / 2;
  const double m = std::max(border_width, 0.0) + 1;
  double half_w = 0;
  double half_h = 0;
  // The box keeps the rect's proportions, scaled so that its corners touch a circle of radius r. A
  // 60 by 80 rect with border 1 has m = 2, r = 28 and f = 0.56, which gives half sizes of 16.8 and
  // 22.4. The tiny floor avoids dividing by zero for an empty rect.
  if (shape == BorderShape::Circle) {
    const double r = std::min(hw, hh) - m;
    const double f = r / std::max(std::hypot(hw, hh), 0.000001);
    half_w = hw * f;
    half_h = hh * f;
  } else {
    // Dividing the half axes by the root of 2 gives the largest rectangle that fits in the
    // ellipse. Rectangle takes this branch as well as Oval.
    constexpr double sqrt2 = 1.4142135623730951;
    half_w = (hw - m) / sqrt2;
    half_h = (hh - m) / sqrt2;
  }
  // A margin larger than the shape makes the half sizes negative; the floor keeps a box of at
  // least 1 by 1 around the centre.
  half_w = std::max(half_w, 0.5);
  half_h = std::max(half_h, 0.5);
  return {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
}

// Values between -0.001 and 0 are accepted and raised to 0, whereas read_rect_differences rejects
// anything below zero. One bad value discards all four.
std::optional<std::array<double, 4>> read_shape_insets(const pdf::CosDictionary& dict) {
  auto rd = rd_numbers(dict);
  if (!rd) return std::nullopt;
  for (double& v : *rd) {
    if (!std::isfinite(v) || !(v > -0.001)) return std::nullopt;
    v = std::max(v, 0.0);
  }
  return rd;
}

std::optional<std::array<double, 4>> read_rect_differences(const pdf::CosDictionary& dict) {
  auto rd = rd_numbers(dict);
  if (!rd) return std::nullopt;
  for (double v : *rd) {
    if (!std::isfinite(v) || v < 0) return std::nullopt;
  }
  return rd;
}

std::optional<Rect> cloudy_text_box(const pdf::CosDictionary& dict, const Rect& r, double c,
                                    double w) {
  // g is the rect's perimeter over 40000, so it outweighs the arc size c only for huge rects. A
  // 300 by 100 rect gives 0.02; with c = 9 and w = 2 the inset t is 1 + 13.5 = 14.5.
  const double g = ((r[2] - r[0]) + (r[3] - r[1])) * 2 / 40000;
  double e = std::max(c, g);
  if (std::isnan(c) || std::isnan(g)) e = c;
  const double t = w / 2 + 1.5 * e;
  Rect box{r[0] + t, r[1] + t, r[2] - t, r[3] - t};
  // The RD differences can only tighten the box: each side takes whichever limit lies further in,
  // so the room for the arcs is kept.
  if (auto rd = read_rect_differences(dict)) {
    const auto [l, top, right, bottom] = *rd;
    auto keep_max = [](double a, double b) { return std::isnan(b) ? a : std::max(a, b); };
    auto keep_min = [](double a, double b) { return std::isnan(b) ? a : std::min(a, b); };
    box[0] = keep_max(box[0], r[0] + l);
    box[1] = keep_max(box[1], r[1] + bottom);
    box[2] = keep_min(box[2], r[2] - right);
    box[3] = keep_min(box[3], r[3] - top);
  }
  // The negated comparisons also reject NaN, so a returned box measures at least 1 unit both ways.
  if (!(box[2] - box[0] >= 1) || !(box[3] - box[1] >= 1)) return std::nullopt;
  return box;
}

}  // namespace varnosta::annot
