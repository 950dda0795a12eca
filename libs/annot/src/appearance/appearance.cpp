/*
 * Builds the drawing that shows an annotation on the page. Control enters at
 * build_annotation_appearance, which validates the dictionary, asks appearance_box for the area to
 * cover, fills an AppearanceContext and hands it to the drawing routine for the subtype. The
 * extent helpers serve appearance_box: each returns the points a shape passes through plus a
 * margin for stroke and decorations, or nullopt when its entries can't be used. A nullopt extent
 * merely leaves the box at Rect, whereas a nullopt from the builder means no appearance at all.
 */
#include "annot/appearance.hpp"

#include "annot/appearance_builders.hpp"
#include "annot/appearance_inputs.hpp"
#include "annot/appearance_objects.hpp"
#include "annot/comment_access.hpp"
#include "annot/comment_geometry.hpp"
#include "annot/comment_text.hpp"
#include "annot/drawn_text.hpp"
#include "annot/line_geometry.hpp"
#include "appearance/content_text.hpp"
#include "base/utf8.hpp"
#include "fonts/text_lines.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using content_text::n;

constexpr std::size_t max_measure_label_chars = 256;

// The interior extremes of one cubic on one axis, as curve parameters.
void cubic_extremes(double a, double b, double c, double d, std::vector<double>& out) {
  const double A = 3 * b - a - 3 * c + d;
  const double B = a - 2 * b + c;
  const double C = b - a;
  // With A near zero the derivative is linear, and dividing by A below would blow up. If B is near
  // zero as well, the slope is constant and there is no turning point.
  if (std::abs(A) < 1e-12) {
    if (std::abs(B) >= 1e-12) out.push_back(-C / (2 * B));
    return;
  }
  const double disc = B * B - A * C;
  if (disc < 0) return;
  const double root = std::sqrt(disc);
  out.push_back((-B + root) / A);
  out.push_back((-B - root) / A);
}

struct Extent {
  std::vector<Point> points;
  double margin = 0;
};

// Covers the smoothed curve as well as the recorded points, as smoothing can bulge past them.
std::optional<Extent> ink_extent(const pdf::CosDictionary& dict, double w) {
  const pdf::CosObject* ink = dict.get("InkList");
  if (ink == nullptr || ink->as_array() == nullptr) return std::nullopt;
  // The first pass proves that every stroke is an array and caps the count of numbers over all
  // strokes together. The second pass dereferences as_array() on the strength of that, so keep the
  // two in this order.
  std::size_t total = 0;
  for (const pdf::CosObject& s : *ink->as_array()) {
    if (s.as_array() == nullptr) return std::nullopt;
    total += s.as_array()->size();
    if (total > max_stroke_numbers) return std::nullopt;
  }
  Extent e;
  e.margin = w / 2;
  for (const pdf::CosObject& s : *ink->as_array()) {
    const auto numbers = numbers_from_objects(*s.as_array());
    if (!numbers) return std::nullopt;
    std::vector<Point> stroke;
    // Numbers pair up as x, y; an odd one left at the end is ignored.
    for (std::size_t k = 0; k + 1 < numbers->size(); k += 2) {
      stroke.emplace_back((*numbers)[k], (*numbers)[k + 1]);
    }
    e.points.insert(e.points.end(), stroke.begin(), stroke.end());
    // Strokes of one or two points add only those points, with no curve to sample.
    if (stroke.size() < 3) continue;
    Point start = stroke[0];
    for (const CurveSegment& seg : smooth_stroke(stroke)) {
      std::vector<double> ts;
      cubic_extremes(start.first, seg.c1.first, seg.c2.first, seg.end.first, ts);
      cubic_extremes(start.second, seg.c1.second, seg.c2.second, seg.end.second, ts);
      sample_cubic_at(start, seg.c1, seg.c2, seg.end, ts, e.points);
      // Each segment stores only its control points and end, so its start is the end of the one
      // before.
      start = seg.end;
    }
  }
  return e;
}

std::optional<Extent> line_extent(const pdf::CosDictionary& dict, double w) {
  const auto l = read_number_array_entry(dict, "L");
  if (!l || l->size() != 4) return std::nullopt;
  for (double v : *l) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const LineGeometry g = line_geometry(dict, {(*l)[0], (*l)[1], (*l)[2], (*l)[3]}, w);
  Extent e;
  auto take_segment = [&](const Segment& s) {
    e.points.emplace_back(s[0], s[1]);
    e.points.emplace_back(s[2], s[3]);
  };
  // Everything line_geometry lays out counts towards the extent: the ends, leader lines, line
  // pieces and caption. The box then grows to hold a caption or leader that lies away from the L
  // coordinates.
  for (const Point& p : g.ends) e.points.push_back(p);
  for (const Segment& s : g.leader_segments) take_segment(s);
  for (const Segment& s : g.line_segments) take_segment(s);
  if (g.caption_leader) take_segment(*g.caption_leader);
  if (g.caption) {
    const double width = comment_text_width(g.caption->text, fonts::helvetica, 10);
    const auto& m = g.caption->matrix;
    // The caption's corners in its own space, from 2.5 below the baseline to 10 above it. They go
    // through the matrix one by one because a rotated caption's extremes can be at any corner.
    for (const Point& c : {Point{0, -2.5}, Point{width, -2.5}, Point{0, 10}, Point{width, 10}}) {
      e.points.emplace_back(m[0] * c.first + m[2] * c.second + m[4],
                            m[1] * c.first + m[3] * c.second + m[5]);
    }
  }
  // Half the stroke width lies outside the path, and line endings need more room. With w = 2 and
  // an ending, the margin is 1 + 2 * 3 + 6 = 13; without one it is 1.
  e.margin = w / 2 + (has_line_ending(dict) ? std::max(w, 0.0) * 3 + 6 : 0);
  return e;
}

std::optional<Extent> polygon_extent(const pdf::CosDictionary& dict, std::string_view subtype,
                                     double w) {
  const pdf::CosObject* value = dict.get("Vertices");
  if (value == nullptr || value->as_array() == nullptr) return std::nullopt;
  const pdf::CosArray& items = *value->as_array();
  // At least two points, and only whole x, y pairs; the loop below reads k + 1 without a check of
  // its own.
  if (items.size() < 4 || items.size() > max_stroke_numbers || items.size() % 2 != 0) {
    return std::nullopt;
  }
  const auto numbers = numbers_from_objects(items);
  if (!numbers) return std::nullopt;
  Extent e;
  for (std::size_t k = 0; k < numbers->size(); k += 2) {
    e.points.emplace_back((*numbers)[k], (*numbers)[k + 1]);
  }
  double allowance = 0;
  const auto [cloudy, intensity] = cloudy_border_effect(dict);
  if (subtype == "Polygon" && cloudy) {
    // Room for the cloud bumps, growing with intensity and stroke width. With intensity 1 and w =
    // 2, c is 9 and the allowance 13.5, giving a margin of 14.5. The outline length takes over
    // only when very long, here above 360000.
    const double c = std::min(std::max(intensity, 0.5), 2.0) * (std::max(w, 0.0) * 1.5 + 6);
    double length = closed_outline_length(e.points) / 40000;
    if (!std::isfinite(length)) length = 0;
    allowance = (std::isnan(c) || std::isnan(length) ? c : std::max(c, length)) * 1.5;
  } else if (subtype == "PolyLine" && has_line_ending(dict)) {
    allowance = std::max(w, 0.0) * 3 + 6;
  }
  e.margin = w / 2 + allowance;
  return e;
}

// Takes no stroke width, unlike the other extents: the margin comes from the quads and the
// subtype.
std::optional<Extent> markup_extent(const pdf::CosDocument& document,
                                    const pdf::CosDictionary& dict, std::string_view subtype) {
  const pdf::CosObject* value = dict.get("QuadPoints");
  if (value == nullptr) return std::nullopt;
  // Declared outside the call so that what followed_object places in it lasts while items is in
  // use.
  pdf::SharedObject holder;
  const pdf::CosArray* items = followed_object(document, *value, holder).as_array();
  if (items == nullptr || items->size() > max_quad_point_entries) return std::nullopt;
  const std::vector<Quad> quads = read_quads(document, *items);
  if (quads.empty()) return std::nullopt;
  Extent e;
  for (const Quad& q : quads) {
    for (std::size_t k = 0; k < 8; k += 2) e.points.emplace_back(q[k], q[k + 1]);
  }
  e.margin = markup_stroke_margin(quads, subtype);
  return e;
}

std::optional<Extent> visual_extent(const pdf::CosDocument& document, const pdf::CosDictionary& dict,
                                    std::string_view subtype, double w) {
  if (subtype == "Ink") return ink_extent(dict, w);
  if (subtype == "Line") return line_extent(dict, w);
  if (subtype == "Polygon" || subtype == "PolyLine") return polygon_extent(dict, subtype, w);
  if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
      subtype == "Squiggly") {
    return markup_extent(document, dict, subtype);
  }
  // Other subtypes have no extent, so appearance_box keeps their Rect as it is.
  return std::nullopt;
}

// The label of a measured line or polygon, centred 12 points below the
// box's top.
void measurement_label(const pdf::CosDictionary& dict, const Rect& box, AppearanceParts& parts,
                       std::string& content) {
  const auto label = text_entry(dict, "VNMeasureValue");
  if (!label) return;
  std::size_t chars = 0;
  // Counts decoded characters, not bytes, against the limit. A label that is too long is left out
  // while the shape is still drawn.
  for (std::size_t pos = 0; pos < label->size(); ++chars) base::decode_utf8_lossy(*label, pos);
  if (chars > max_measure_label_chars) return;
  const double width = comment_text_width(*label, fonts::helvetica, 10);
  const Colour colour = read_colour_entry(dict, "C").get().value_or(Colour{0, 0.47, 0.84});
  content += fill_colour_operator(colour);
  // Centres by the measured width: in a box from x = 100 to 300, a label 40 wide starts at 180.
  content += fmt::format("BT /Helv 10 Tf {} {} Td {} Tj ET\n", n((box[0] + box[2] - width) / 2),
                         n(box[3] - 12), fonts::pdf_literal_string(fonts::encode_win_ansi(*label)));
  pdf::dict_set(parts.resources, "Font",
                pdf::CosObject::dictionary(standard_font_resource(fonts::helvetica)));
}

}  // namespace

// Grows rect to the union with the padded extent when the shape's own points leave it, and
// otherwise returns it unchanged. Missing page box, unusable entries and non-finite values also
// give rect back. It expects rect with its lower corner first, as read_normalised_rect returns it.
Rect appearance_box(const pdf::CosDocument& document, const pdf::CosDictionary& dictionary,
                    const Rect& rect, const std::optional<Rect>& page_box, double border_width) {
  if (!page_box) return rect;
  const auto subtype = pdf::dict_get_name(dictionary, "Subtype");
  if (!subtype) return rect;
  const auto extent = visual_extent(document, dictionary, *subtype, border_width);
  if (!extent || extent->points.empty()) return rect;
  const double m = extent->margin;
  if (!std::isfinite(m)) return rect;
  Bounds b;
  for (const Point& p : extent->points) {
    if (!std::isfinite(p.first) || !std::isfinite(p.second)) return rect;
    b.take(p);
  }
  const Rect& P = *page_box;
  // G is the extent with its margin and K, below, the bare points, both clipped to the page so
  // that stray coordinates can't stretch the box beyond it.
  const Rect G{std::max(b.x0 - m, P[0]), std::max(b.y0 - m, P[1]), std::min(b.x1 + m, P[2]),
               std::min(b.y1 + m, P[3])};
  if (G[0] > G[2] || G[1] > G[3]) return rect;
  Rect K{std::max(b.x0, P[0]), std::max(b.y0, P[1]), std::min(b.x1, P[2]), std::min(b.y1, P[3])};
  // All points may lie off the page while the margin still reaches it; K is then empty and G
  // stands in.
  if (K[0] > K[2] || K[1] > K[3]) K = G;
  // Only K is tested, so a margin that sticks out alone does not change the box. With rect from x
  // = 100, points starting at 100 and a margin of 5 keep it, while points starting at 90 move the
  // left edge to 85.
  if (rect[0] <= K[0] && rect[1] <= K[1] && K[2] <= rect[2] && K[3] <= rect[3]) return rect;
  const Rect u{std::min(rect[0], G[0]), std::min(rect[1], G[1]), std::max(rect[2], G[2]),
               std::max(rect[3], G[3])};
  if (!std::isfinite(u[2] - u[0]) || !std::isfinite(u[3] - u[1]) || u == rect) return rect;
  return u;
}

std::optional<pdf::CosStream> build_annotation_appearance(const pdf::CosDocument& document,
                                                          const pdf::CosDictionary& dictionary,
                                                          const std::optional<Rect>& page_box) {
  // A measured annotation is drawn only if its label text is present.
  if (dictionary.get("Measure") != nullptr && dictionary.get("VNMeasureValue") == nullptr) {
    return std::nullopt;
  }
  const pdf::CosObject* subtype_value = dictionary.get("Subtype");
  if (subtype_value == nullptr || subtype_value->as_name() == nullptr) return std::nullopt;
  const std::string subtype = subtype_value->as_name()->bytes;
  const auto rect = read_normalised_rect(dictionary);
  // The differences are checked too, since two huge finite coordinates can overflow to an infinite
  // width or height.
  if (!rect || !std::all_of(rect->begin(), rect->end(), [](double v) { return std::isfinite(v); }) ||
      !std::isfinite((*rect)[2] - (*rect)[0]) || !std::isfinite((*rect)[3] - (*rect)[1])) {
    return std::nullopt;
  }
  const double width = border_width(dictionary);
  const Rect box = appearance_box(document, dictionary, *rect, page_box, width);
  const auto [cloudy, intensity] = cloudy_border_effect(dictionary);
  // A cloudy border on any other subtype, such as PolyLine, yields no appearance instead of a
  // plain outline.
  if (cloudy && subtype != "Square" && subtype != "Circle" && subtype != "Polygon" &&
      subtype != "FreeText") {
    return std::nullopt;
  }
  const CommentOpacity opacity = annotation_opacity(dictionary);
  const ColourEntry colour = read_colour_entry(dictionary, "C");
  if (colour.is_invalid()) return std::nullopt;

  AppearanceContext context;
  context.cloudy = cloudy;
  context.cloud_intensity = intensity;
  context.colour = colour;
  // The context holds pointers to the caller's document and dictionary, so it must not outlive
  // this call.
  context.document = &document;
  context.dictionary = &dictionary;
  context.subtype = subtype;
  context.rect = box;
  context.stroke_opacity = opacity.stroke;
  context.opacity = opacity;
  context.border_width = width;

  AppearanceParts parts;
  const pdf::CosObject* intent = dictionary.get("IT");
  const bool highlighter = subtype == "Highlight" ||
                           (subtype == "Ink" && intent != nullptr && intent->is_name("FreehandHighlight"));
  // Has to come before the drawing calls, which receive parts with the graphics state already
  // chosen. Fully opaque annotations that aren't highlighters get no states and no gs operator.
  if (auto states = opacity_ext_gstates(opacity, highlighter)) {
    pdf::dict_set(parts.resources, "ExtGState", pdf::CosObject::dictionary(std::move(*states)));
    parts.graphics = "/GS0 gs\n";
  }

  // The subtypes up to FreeText have builders that return the finished stream and take over parts.
  // The rest add to parts and report whether they drew, and share the assembly at the end.
  if (subtype == "Text") return icon_appearance(context, "Note", {1, 0.82, 0}, std::move(parts));
  if (subtype == "FileAttachment") {
    return icon_appearance(context, "PushPin", {0, 0.47, 0.84}, std::move(parts));
  }
  if (subtype == "Stamp") return stamp_appearance(context, std::move(parts));
  if (subtype == "FreeText") {
    return build_free_text_appearance(context, std::move(parts),
                                      free_text_standard_font(document, dictionary));
  }
  bool drawn = false;
  if (subtype == "Line") {
    drawn = line_appearance(context, parts);
  } else if (subtype == "Caret") {
    drawn = caret_appearance(context, parts);
  } else if (subtype == "Ink") {
    drawn = ink_appearance(context, parts);
  } else if (subtype == "Square" || subtype == "Circle") {
    drawn = shape_appearance(context, parts);
  } else if (subtype == "Redact") {
    drawn = redaction_appearance(context, parts);
  } else if (subtype == "Polygon" || subtype == "PolyLine") {
    drawn = polyline_appearance(context, parts);
  } else if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
             subtype == "Squiggly") {
    drawn = text_markup_appearance(context, parts);
  }
  // Also reached by subtypes not listed above, for which drawn is still false.
  if (!drawn) return std::nullopt;
  std::string content = std::move(parts.graphics);
  content += parts.text;
  if (subtype == "Line" || subtype == "PolyLine" || subtype == "Polygon") {
    // Runs before the resources are moved out, because the label adds its font to them, and after
    // the other content, so it paints on top.
    measurement_label(dictionary, box, parts, content);
  }
  return make_appearance_xobject(box, content, std::move(parts.resources));
}

}  // namespace varnosta::annot
