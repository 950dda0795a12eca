/*
 * Draws polygons, polylines, squares and ellipses, with plain or cloudy borders, into
 * parts.graphics. Colours, line width and dash are written first, then the path, then one painting
 * operator, because PDF does not allow those state changes between building a path and painting
 * it. The endings of a polyline come after its own path is painted, as they are separate paths. A
 * false return may leave text already written.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_geometry.hpp"
#include "annot/line_endings.hpp"
#include "appearance/content_text.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnosta::annot {
namespace {

using content_text::n;
using content_text::point;

// The arc size of a cloudy border.
double cloud_arc(double intensity, double width) {
  // Intensity is held to 0.5 to 2 and scales a base that grows with the border width: intensity 1
  // and width 2 give 9.
  return std::min(2.0, std::max(0.5, intensity)) * (1.5 * std::max(width, 0.0) + 6);
}

// A width of zero suppresses the stroke, because PDF would otherwise draw the thinnest line the
// device can show. With nothing to paint, n still has to end the path.
std::string painting_operator(bool stroked, bool filled, double width) {
  if (stroked && filled) return width > 0 ? "B\n" : "f\n";
  if (stroked) return width > 0 ? "S\n" : "n\n";
  return filled ? "f\n" : "n\n";
}

// The points of an ellipse that carries a cloud: about one per arc, 8 to
// 20000 of them.
std::vector<Point> cloud_ellipse_points(const Rect& box, double c) {
  const double rx = (box[2] - box[0]) / 2;
  const double ry = (box[3] - box[1]) / 2;
  const double cx = (box[0] + box[2]) / 2;
  const double cy = (box[1] + box[3]) / 2;
  // This is Ramanujan's approximation of an ellipse's perimeter. A circle of radius 50 gives about
  // 314.16, so with c = 9 one point per 18 units makes q = 17.
  const double length =
      std::numbers::pi * (3 * (rx + ry) - std::sqrt(std::max(0.0, (3 * rx + ry) * (rx + 3 * ry))));
  const double q = std::round(length / (2 * std::max(c, 0.5)));
  std::vector<Point> points;
  // NaN has to be caught here, as clamp would let it through and converting it to an integer is
  // undefined.
  if (std::isnan(q)) return points;
  const std::size_t count = static_cast<std::size_t>(std::clamp(q, 8.0, 20000.0));
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count);
    points.emplace_back(cx + rx * std::cos(angle), cy + ry * std::sin(angle));
  }
  return points;
}

}  // namespace

bool polyline_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const auto vertices = read_number_array_entry(dict, "Vertices");
  // At least two points are needed: the endings below read points[1] and the last but one without
  // a check.
  if (!vertices || vertices->size() < 4 || vertices->size() % 2 != 0) return false;
  std::vector<Point> points;
  for (std::size_t k = 0; k < vertices->size(); k += 2) {
    if (!std::isfinite((*vertices)[k]) || !std::isfinite((*vertices)[k + 1])) return false;
    points.emplace_back((*vertices)[k], (*vertices)[k + 1]);
  }
  const bool polygon = context.subtype == "Polygon";
  const auto colour = context.colour.get();
  const double w = context.border_width;
  std::optional<Colour> fill;
  std::optional<std::array<std::string, 2>> endings;
  std::string& out = parts.graphics;
  if (polygon) {
    fill = interior_colour_or(dict, std::nullopt);
    if (fill) out += fill_colour_operator(*fill);
  } else if (const pdf::CosObject* le = dict.get("LE"); le != nullptr && le->as_array() != nullptr) {
    // Names that are unreadable, unknown or not two in number are dropped and the polyline is
    // drawn without endings, whereas line_appearance fails on them.
    const auto names = read_name_texts(*le->as_array());
    if (names && names->size() == 2 && is_known_line_ending((*names)[0]) &&
        is_known_line_ending((*names)[1])) {
      endings = std::array<std::string, 2>{(*names)[0], (*names)[1]};
    }
  }
  if (colour) {
    out += stroke_colour_operator(*colour) + n(w) + " w 1 J 1 j\n" + dash_operator(dict);
  }
  // Only a polygon gets a cloud; a cloudy polyline is drawn with plain segments.
  if (context.cloudy && polygon) {
    out += cloud_outline_path(points, cloud_arc(context.cloud_intensity, w));
  } else {
    for (std::size_t i = 0; i < points.size(); ++i) {
      out += point(points[i].first, points[i].second, i == 0 ? "m" : "l");
    }
    if (polygon) out += "h\n";
  }
  out += painting_operator(colour.has_value(), fill.has_value(), w);
  if (endings) {
    // The endings are stroked in this colour and use it as the fallback for their fill, so without
    // it the build is given up.
    if (!colour) return false;
    out += "[] 0 d\n" + fill_colour_operator(*interior_colour_or(dict, colour));
    if (!draw_line_ending(out, (*endings)[0], points[0], points[1], w)) return false;
    if (!draw_line_ending(out, (*endings)[1], points.back(), points[points.size() - 2], w)) {
      return false;
    }
  }
  return true;
}

bool shape_appearance(const AppearanceContext& context, AppearanceParts& parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const auto stroke = context.colour.get();
  const auto fill = interior_colour_or(dict, std::nullopt);
  // With neither colour there is nothing to paint, which counts as success with parts left
  // untouched.
  if (!stroke && !fill) return true;
  const double w = context.border_width;
  Rect box = context.rect;
  if (auto rd = read_rect_differences(dict)) {
    const auto [l, t, r, b] = *rd;
    const Rect inner{box[0] + l, box[1] + b, box[2] - r, box[3] - t};
    // The differences are applied only if at least 1 unit remains in both directions; otherwise
    // the full rect is kept.
    if (inner[2] - inner[0] >= 1 && inner[3] - inner[1] >= 1) box = inner;
  }
  std::string& out = parts.graphics;
  if (fill) out += fill_colour_operator(*fill);
  if (stroke) out += stroke_colour_operator(*stroke) + n(w) + " w\n" + dash_operator(dict);
  const bool square = context.subtype == "Square";
  if (!context.cloudy) {
    // Insetting by half the width puts the outer edge of the stroke on the box: a side from 0 to
    // 100 with w = 4 becomes 2 to 98.
    const Rect inset{box[0] + w / 2, box[1] + w / 2, box[2] - w / 2, box[3] - w / 2};
    if (square) {
      out += fmt::format("{} {} {} {} re\n", n(inset[0]), n(inset[1]), n(inset[2] - inset[0]),
                         n(inset[3] - inset[1]));
    } else {
      out += ellipse_path(inset);
    }
  } else {
    const double c = cloud_arc(context.cloud_intensity, w);
    // The full rect is passed instead of box because cloudy_text_box applies the RD differences
    // itself; passing box would count them twice.
    const auto cloud_box = cloudy_text_box(dict, context.rect, c, w);
    if (!cloud_box) return false;
    const Rect& b = *cloud_box;
    std::vector<Point> points;
    if (square) {
      // The corners run anticlockwise from the lower left, the same turning direction as
      // cloud_ellipse_points.
      points = {{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}};
    } else {
      points = cloud_ellipse_points(b, c);
    }
    out += "1 j\n" + cloud_outline_path(points, c);
  }
  out += painting_operator(stroke.has_value(), fill.has_value(), w);
  return true;
}

}  // namespace varnosta::annot
