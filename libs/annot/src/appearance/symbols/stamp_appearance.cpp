/*
 * Builds the appearance stream of a stamp annotation from one of three sources, tried in a fixed
 * order: a drawn outline, a referenced picture, or a name. The chosen builder appends PDF
 * operators to parts.graphics, then moves parts.resources into the finished stream, so one call
 * uses the parts up. Turned stamps are drawn upright first, and the rotation goes into the
 * stream's Matrix entry. An empty result means that no source was found or that the chosen one
 * could not be drawn.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_text.hpp"
#include "annot/drawn_text.hpp"
#include "annot/line_endings.hpp"
#include "annot/standard_stamps.hpp"
#include "appearance/content_text.hpp"
#include "base/utf8.hpp"
#include "fonts/text_lines.hpp"

#include <algorithm>
#include <cmath>

namespace varnosta::annot {
namespace {

using content_text::n;
using content_text::point;

constexpr Colour black{0, 0, 0};

// A rotation entry reduced to 0..359 (0 when absent or unreadable).
int rotation_entry(const pdf::CosDictionary& dict, std::string_view key) {
  const pdf::CosObject* value = dict.get(key);
  if (value == nullptr) return 0;
  const auto v = pdf::object_as_integer(*value);
  if (!v) return 0;
  // The remainder keeps the sign of the dividend, so -90 stays -90 here and becomes 270 with the
  // addition below.
  std::int64_t r = *v % 360;
  if (r < 0) r += 360;
  return static_cast<int>(r);
}

// Integer division drops what is below a full quarter: 89 gives 0 and 135 gives 90. It relies on
// rotation_entry having removed negative values.
int quarter_turn(int rotation) { return rotation / 90 * 90; }

Colour standard_stamp_colour(StampKind kind) {
  static constexpr Colour green{0.13, 0.55, 0.13};
  static constexpr Colour red{0.8, 0.1, 0.1};
  static constexpr Colour blue{0.1, 0.3, 0.7};
  static constexpr Colour orange{0.85, 0.35, 0.05};
  // Indexed by StampKind, so the order must match the stamps table in standard_stamps.cpp. Kind
  // 21, VNDynRevised, lies past the end and takes the blue fallback.
  static constexpr Colour table[21] = {green, green, red, blue, green, blue, blue, blue,
                                       red, red, blue, red, green, orange, red, orange,
                                       orange, green, red, green, green};
  return kind < 21 ? table[kind] : blue;
}

// Outline numbers are fractions of the rectangle, not page units: with x1 = 100 and x2 = 300, an x
// of 0.25 lands at 150. Values outside 0 to 1 are not clamped.
std::optional<pdf::CosStream> outline_stamp(const AppearanceContext& context,
                                            const pdf::CosArray& outline, AppearanceParts parts) {
  const auto [x1, y1, x2, y2] = context.rect;
  std::string& out = parts.graphics;
  out += fill_colour_operator(context.colour.get().value_or(black));
  for (const pdf::CosObject& element : outline) {
    const pdf::CosArray* items = element.as_array();
    if (items == nullptr) continue;
    std::vector<double> numbers;
    for (const pdf::CosObject& e : *items) {
      if (const auto* i = e.as_integer()) numbers.push_back(static_cast<double>(*i));
      if (const auto* r = e.as_real()) numbers.push_back(*r);
    }
    for (std::size_t k = 0; k + 1 < numbers.size(); k += 2) {
      out += point(numbers[k] * (x2 - x1) + x1, numbers[k + 1] * (y2 - y1) + y1, k == 0 ? "m" : "l");
    }
    if (numbers.size() >= 6) out += "h\n";
  }
  // One fill covers the subpaths together under the nonzero winding rule, so an inner contour
  // running the opposite way to its surround leaves a hole.
  out += "f\n";
  return make_appearance_xobject(context.rect, out, std::move(parts.resources));
}

std::optional<pdf::CosStream> picture_stamp(const AppearanceContext& context,
                                            pdf::CosObjectId picture, AppearanceParts parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const pdf::CosObject* image_flag = dict.get("VNPictureImage");
  const bool is_image =
      image_flag != nullptr && image_flag->as_boolean() != nullptr && *image_flag->as_boolean();
  std::optional<std::array<double, 2>> size;
  if (auto s = read_number_array_entry(dict, "VNPictureSize"); s && s->size() == 2 &&
      (*s)[0] > 0 && (*s)[1] > 0) {
    size = std::array<double, 2>{(*s)[0], (*s)[1]};
  }
  std::optional<std::string> by_line = text_entry(dict, "VNByLine");
  if (by_line && base::is_blank(*by_line)) by_line.reset();
  const int q = quarter_turn(rotation_entry(dict, "VNPictureRotate"));

  const auto [x1, y1, x2, y2] = context.rect;
  Rect box = context.rect;
  // With a by-line, text and picture are laid out upright, so a sideways turn needs a box with its
  // sides swapped.
  if (by_line && (q == 90 || q == 270)) box = {0, 0, y2 - y1, x2 - x1};
  const double bw = box[2] - box[0];
  const double bh = box[3] - box[1];
  const double band = by_line ? 0.22 * bh : 0;
  std::string matrix;
  if (by_line && size) {
    const auto [pw, ph] = *size;
    // Keeps the aspect ratio and centres the picture above the band. In a 200 by 100 box at the
    // origin the band is 22, so a 100 by 100 picture gets s = min(2, 0.78) = 0.78, px = 61 and py
    // = 22.
    const double s = std::max(0.0, std::min(bw / pw, (bh - band) / ph));
    const double px = box[0] + (bw - pw * s) / 2;
    const double py = box[1] + band + (bh - band - ph * s) / 2;
    // An image XObject occupies a unit square, so its scale is the full drawn size; other pictures
    // are scaled from their own units by s.
    matrix = is_image ? fmt::format("{} 0 0 {} {} {} cm", n(pw * s), n(ph * s), n(px), n(py))
                      : fmt::format("{} 0 0 {} {} {} cm", n(s), n(s), n(px), n(py));
  } else {
    auto placement = picture_placement({box[0], box[1] + band, box[2], box[3]}, is_image, size);
    if (!placement) return std::nullopt;
    matrix = std::move(*placement);
  }
  std::string& out = parts.graphics;
  out += "q " + matrix + " /Pic Do Q\n";
  if (by_line) {
    const double f0 = 0.62 * band;
    const double w0 = comment_text_width(*by_line, fonts::helvetica, f0);
    double f = f0;
    // Shrinks the font in proportion when the text is wider than the box less 4 units; the lower
    // bound of zero covers boxes narrower than that.
    if (bw - 4 < w0) f = w0 > 0 ? std::max(0.0, (bw - 4) / w0) * f0 : f0;
    const double w = comment_text_width(*by_line, fonts::helvetica, f);
    out += fmt::format("BT\n0.2 0.2 0.2 rg\n/Helv {} Tf\n1 0 0 1 {} {} Tm {} Tj\nET\n", n(f),
                       n(box[0] + (bw - w) / 2), n(box[1] + (band - 0.72 * f) / 2),
                       fonts::pdf_literal_string(fonts::encode_win_ansi(*by_line)));
    pdf::dict_set(parts.resources, "Font",
                  pdf::CosObject::dictionary(standard_font_resource(fonts::helvetica)));
  }
  pdf::CosDictionary xobjects;
  pdf::dict_set(xobjects, "Pic", pdf::CosObject::reference(picture.number, picture.generation));
  pdf::dict_set(parts.resources, "XObject", pdf::CosObject::dictionary(std::move(xobjects)));
  pdf::CosStream stream = make_appearance_xobject(box, out, std::move(parts.resources));
  if (q != 0 && (is_image || by_line)) {
    // These are pure rotations without an offset: a viewer moves and scales the transformed box
    // onto the annotation rectangle by itself.
    std::array<double, 6> m{0, 1, -1, 0, 0, 0};
    if (q == 180) m = {-1, 0, 0, -1, 0, 0};
    if (q == 270) m = {0, -1, 1, 0, 0, 0};
    pdf::dict_set(stream.dict, "Matrix", pdf::CosObject::array(reals_array(m)));
  }
  return stream;
}

std::optional<pdf::CosStream> named_stamp(const AppearanceContext& context, std::string_view name,
                                          AppearanceParts parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const int q = quarter_turn(rotation_entry(dict, "VNStampRotate"));
  const auto [x1, y1, x2, y2] = context.rect;
  Rect box = context.rect;
  if (q != 0) {
    double w = x2 - x1;
    double h = y2 - y1;
    if (q == 90 || q == 270) std::swap(w, h);
    // The negated comparisons also turn away NaN sides, which a plain w < 1 would let through.
    if (!(w >= 1) || !(h >= 1)) return std::nullopt;
    // Starts at the origin because apply_quarter_turn supplies the shift to the real rectangle.
    box = {0, 0, w, h};
  }
  const double w = box[2] - box[0];
  const double h = box[3] - box[1];
  const double m = std::min(w, h);
  const Colour mark_colour = context.colour.get().value_or(black);
  std::string& out = parts.graphics;
  bool mark = true;
  if (name == "VNDot") {
    const double cx = (box[0] + box[2]) / 2;
    const double cy = (box[1] + box[3]) / 2;
    const double r = 0.3 * m;
    out += fill_colour_operator(mark_colour) + ellipse_path({cx - r, cy - r, cx + r, cy + r}) + "f\n";
  } else if (name == "VNLine") {
    out += stroke_colour_operator(mark_colour) + n(std::min(2.0, std::max(0.5, h))) + " w 1 J\n" +
           mark_strokes(box, MarkKind::Line);
  } else if (name == "VNCross") {
    out += stroke_colour_operator(mark_colour) + n(0.12 * m) + " w 1 J\n" +
           mark_strokes(box, MarkKind::Cross);
  } else if (name == "VNCheck") {
    out += stroke_colour_operator(mark_colour) + n(0.12 * m) + " w 1 J 1 j\n" +
           mark_strokes(box, MarkKind::Check);
  } else {
    mark = false;
  }
  if (mark) {
    return apply_quarter_turn(make_appearance_xobject(box, out, std::move(parts.resources)), q,
                              context.rect);
  }
  const pdf::CosObject* standard = dict.get("VNStamp");
  // A known name is not enough: the VNStamp flag must be present and true, otherwise no standard
  // stamp is drawn.
  if (standard == nullptr || standard->as_boolean() == nullptr || !*standard->as_boolean()) {
    return std::nullopt;
  }
  const auto kind = stamp_kind_for_name(name);
  if (!kind) return std::nullopt;
  const Colour colour = context.colour.get().value_or(standard_stamp_colour(*kind));
  // Kinds 12 to 16, ACCEPTED through WITNESS, get the pointed tag frame; the rest get the rounded
  // one.
  pdf::CosStream stream = write_stamp_text_appearance(
      stamp_caption(*kind), *kind >= 12 && *kind <= 16, box, colour, context.stroke_opacity,
      text_entry(dict, "VNByLine"), std::move(parts.resources));
  return apply_quarter_turn(std::move(stream), q, context.rect);
}

}  // namespace

std::optional<pdf::CosStream> stamp_appearance(const AppearanceContext& context,
                                               AppearanceParts parts) {
  const pdf::CosDictionary& dict = *context.dictionary;
  // Once a source is present its result is final: a picture that cannot be placed gives nothing
  // and does not fall back to Name.
  if (const pdf::CosObject* outline = dict.get("VNOutline"); outline != nullptr && outline->as_array()) {
    return outline_stamp(context, *outline->as_array(), std::move(parts));
  }
  if (const auto picture = pdf::dict_get_reference(dict, "VNPicture")) {
    return picture_stamp(context, *picture, std::move(parts));
  }
  if (const auto name = pdf::dict_get_name(dict, "Name")) {
    return named_stamp(context, *name, std::move(parts));
  }
  return std::nullopt;
}

}  // namespace varnosta::annot
