/*
 * Builds the appearance stream of a free text annotation: background and border first, then the
 * wrapped text, clipped to its box. The style comes from read_free_text_style; the working box
 * starts as the whole area and is narrowed by the callout, cloud or ellipse steps until it is the
 * one the text is laid out in. Rotated text is drawn upright in a box at the origin, and a Matrix
 * turns that onto the page. Since parts is taken by value, returning nullopt throws away whatever
 * was already written.
 */
#include "annot/appearance_builders.hpp"

#include "annot/appearance_objects.hpp"
#include "annot/comment_geometry.hpp"
#include "annot/comment_text.hpp"
#include "annot/drawn_text.hpp"
#include "annot/free_text_style.hpp"
#include "annot/line_endings.hpp"
#include "appearance/content_text.hpp"
#include "fonts/shaped_type3.hpp"
#include "fonts/text_lines.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace varnosta::annot {
namespace {

using content_text::n;
using content_text::point;

constexpr Colour white{1, 1, 1};

std::string rect_text(const Rect& r) {
  return fmt::format("{} {} {} {}", n(r[0]), n(r[1]), n(r[2] - r[0]), n(r[3] - r[1]));
}

// The leader line of a callout, drawn from its arrow point; false when the
// callout can't be drawn. `box` becomes the text box inside RD.
bool draw_callout(const pdf::CosDictionary& dict, const Colour& border, const std::optional<Colour>& fill,
                  double bw, Rect& box, std::string& out) {
  const auto cl = read_number_array_entry(dict, "CL");
  if (!cl || (cl->size() != 4 && cl->size() != 6)) return false;
  std::array<double, 4> rd{0, 0, 0, 0};
  if (const pdf::CosObject* value = dict.get("RD"); value != nullptr && !value->is_null()) {
    const auto numbers = read_number_array_entry(dict, "RD");
    if (!numbers || numbers->size() != 4) return false;
    for (std::size_t k = 0; k < 4; ++k) {
      // Negated so that NaN is refused along with negative insets; the size test below does the
      // same.
      if (!((*numbers)[k] >= 0)) return false;
      rd[k] = (*numbers)[k];
    }
  }
  box = {box[0] + rd[0], box[1] + rd[1], box[2] - rd[2], box[3] - rd[3]};
  if (!(box[2] - box[0] >= 1) || !(box[3] - box[1] >= 1)) return false;
  std::string ending = "None";
  if (const pdf::CosObject* le = dict.get("LE")) {
    const pdf::CosName* name = le->as_name();
    if (name == nullptr || !is_known_line_ending(name->bytes)) return false;
    ending = name->bytes;
  }
  std::vector<Point> points;
  for (std::size_t k = 0; k < cl->size(); k += 2) {
    if (!std::isfinite((*cl)[k]) || !std::isfinite((*cl)[k + 1])) return false;
    points.emplace_back((*cl)[k], (*cl)[k + 1]);
  }
  // The leader is at least 0.5 wide, so it is still drawn with a real width when the border width
  // is 0.
  const double lw = std::max(bw, 0.5);
  out += stroke_colour_operator(border) + fill_colour_operator(fill.value_or(white)) + n(lw) +
         " w 1 J 1 j\n";
  for (std::size_t i = 0; i < points.size(); ++i) {
    out += point(points[i].first, points[i].second, i == 0 ? "m" : "l");
  }
  out += "S\n";
  return draw_line_ending(out, ending, points[0], points[1], lw);
}

// Width of a run at the given size, needed before drawing to align the line. Plain runs are
// measured in the standard font, shaped ones by adding up advances that are relative to the font
// size: 0.5 and 0.6 at size 10 give 11.
double run_width(const fonts::ShapedRun& run, fonts::StandardFont font, double size) {
  if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
    return fonts::standard_text_width(font, plain->text, size);
  }
  double advance = 0;
  for (const fonts::ShapedCluster& c : std::get<std::vector<fonts::ShapedCluster>>(run)) {
    advance += c.advance;
  }
  return advance * size;
}

}  // namespace

std::optional<pdf::CosStream> build_free_text_appearance(const AppearanceContext& context,
                                                         AppearanceParts parts,
                                                         fonts::StandardFont font_hint) {
  const pdf::CosDictionary& dict = *context.dictionary;
  const FreeTextStyle style = read_free_text_style(dict, font_hint);
  const Colour border = read_da_stroke_colour(dict).value_or(style.colour);
  const double bw = context.border_width;
  const bool callout = dict.get("CL") != nullptr;
  // The points in CL are used as page coordinates, so a callout is drawn unrotated whatever the
  // dictionary asks for.
  const int rotation = callout ? 0 : read_text_rotation(dict);
  const BorderShape shape = read_border_shape(dict);
  const std::optional<Colour> fill = context.colour.get();
  const auto [x0, y0, x1, y1] = context.rect;

  Rect bbox = context.rect;
  std::optional<std::array<double, 6>> matrix;
  if (!callout && rotation != 0) {
    const double w = x1 - x0;
    const double h = y1 - y0;
    if (!(w >= 1) || !(h >= 1)) return std::nullopt;
    // A quarter turn swaps the sides, so a 100 by 40 rectangle is laid out as 40 by 100. The
    // matrix carries it back: at 90 degrees (x, y) lands on (x1 - y, y0 + x), which puts the box
    // corner (h, w) on (x0, y1).
    bbox = rotation == 180 ? Rect{0, 0, w, h} : Rect{0, 0, h, w};
    if (rotation == 90) matrix = std::array<double, 6>{0, 1, -1, 0, x1, y0};
    if (rotation == 180) matrix = std::array<double, 6>{-1, 0, 0, -1, x1, y1};
    if (rotation == 270) matrix = std::array<double, 6>{0, -1, 1, 0, x0, y1};
  }
  Rect box = bbox;
  std::string& out = parts.graphics;
  if (callout) {
    if (context.cloudy) return std::nullopt;
    if (!draw_callout(dict, border, fill, bw, box, out)) return std::nullopt;
  }

  const bool round_shape = shape == BorderShape::Oval || shape == BorderShape::Circle;
  if (context.cloudy) {
    const double wc = bw > 0 ? bw : 1;
    // The cloud size grows with the line width, and the intensity is held between 0.5 and 2.
    // Intensity 1 with width 1 gives 7.5.
    const double c = std::min(2.0, std::max(0.5, context.cloud_intensity)) * (1.5 * std::max(wc, 0.0) + 6);
    const auto cloud_box = cloudy_text_box(dict, box, c, wc);
    if (!cloud_box) return std::nullopt;
    box = *cloud_box;
    out += stroke_colour_operator(border) + fill_colour_operator(fill.value_or(white)) + n(wc) +
           " w 1 j\n" + dash_operator(dict);
    const std::vector<Point> corners{{box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    out += cloud_outline_path(corners, c);
    // The dash is reset after the stroke here and in the branches below, so that it doesn't carry
    // over to what is drawn later.
    out += fill ? "B\n[] 0 d\n" : "S\n[] 0 d\n";
  } else if (!round_shape) {
    if (fill) out += fill_colour_operator(*fill) + rect_text(box) + " re f\n";
    if (bw > 0) {
      // A stroke lies half on each side of its path, so the path is moved in by half the border
      // width and the outer edge meets the box.
      out += stroke_colour_operator(border) + n(bw) + " w\n" + dash_operator(dict) +
             rect_text({box[0] + bw / 2, box[1] + bw / 2, box[2] - bw / 2, box[3] - bw / 2}) +
             " re S\n[] 0 d\n";
    }
  } else {
    Rect text_box{};
    if (auto insets = read_shape_insets(dict)) {
      double horizontal = (*insets)[0];
      double vertical = (*insets)[1];
      // The insets follow the page's axes while box is in the rotated frame, so a quarter turn
      // exchanges them.
      if (rotation == 90 || rotation == 270) std::swap(horizontal, vertical);
      text_box = {box[0] + horizontal, box[1] + vertical, box[2] - horizontal, box[3] - vertical};
    } else {
      text_box = shape_text_box(box, shape, bw);
    }
    if (!(text_box[2] - text_box[0] >= 1) || !(text_box[3] - text_box[1] >= 1)) return std::nullopt;
    Rect outline{box[0] + bw / 2, box[1] + bw / 2, box[2] - bw / 2, box[3] - bw / 2};
    if (shape == BorderShape::Circle) {
      const double side = std::min(outline[2] - outline[0], outline[3] - outline[1]);
      const double cx = (outline[0] + outline[2]) / 2;
      const double cy = (outline[1] + outline[3]) / 2;
      outline = {cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
    }
    const std::string path = ellipse_path(outline);
    if (fill) out += fill_colour_operator(*fill) + path + "f\n";
    if (bw > 0) {
      out += stroke_colour_operator(border) + n(bw) + " w\n" + dash_operator(dict) + path +
             "S\n[] 0 d\n";
    }
    // Set last, because the outline above is taken from the full box.
    box = text_box;
  }

  // The text, clipped to the box.
  std::string text = text_entry(dict, "Contents").value_or("");
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.replace(at, 2, "\n");
  }
  const bool centred_block = round_shape || context.cloudy;
  // Text in an oval, circle or cloud is centred whatever Q says. Elsewhere a Q that is missing or
  // is neither 1 nor 2 means left.
  int alignment = 1;
  if (!centred_block) {
    const pdf::CosObject* q = dict.get("Q");
    const auto v = q == nullptr ? std::nullopt : pdf::object_as_integer(*q);
    alignment = v == 1 ? 1 : v == 2 ? 2 : 0;
  }
  const double text_opacity = context.opacity.text;
  const double fill_opacity = context.opacity.fill;
  // GS1 has to be in parts.resources already, since only Font is added below.
  if (text_opacity != fill_opacity) out += "/GS1 gs\n";
  const std::string_view font_name = standard_font_resource_name(style.font);
  const double size = style.size;
  out += rect_text(box) + " re W n\nBT\n" + fmt::format("/{} {} Tf\n", font_name, n(size)) +
         fill_colour_operator(style.colour);
  const double p = bw + 2;
  // The floor of 1 keeps the wrapping width positive when the padding is wider than the box.
  const double width = std::max(box[2] - box[0] - 2 * p, 1.0);
  const std::vector<std::string> lines = wrap_text_in_font(text, style.font, size, width);
  const auto [ascent, descent] = line_block_extent(lines);
  double y = box[3] - p - ascent * size;
  if (centred_block) {
    const double count = static_cast<double>(std::max<std::size_t>(lines.size(), 1));
    // The block is one line step of 1.2 sizes between lines plus a single ascent and descent: 3
    // lines at size 10 take 24 plus 10 times (ascent + descent). Empty text counts as one line,
    // and a block too tall for the box starts at the top.
    const double block = count * 1.2 * size + (ascent + descent - 1.2) * size;
    y -= std::max(0.0, (box[3] - box[1] - 2 * p - block) / 2);
  }
  pdf::CosDictionary font_resources = standard_font_resource(style.font);
  const fonts::ShapedLines shaped = fonts::add_thai_type3_font(lines, font_resources);
  fonts::TextFontState current;
  for (const std::vector<fonts::ShapedRun>& runs : shaped.lines) {
    // Stops once the baseline is more than one font size below the box; the clip hides what sticks
    // out before that.
    if (!(y >= box[1] - size)) break;
    double line_width = 0;
    for (const fonts::ShapedRun& run : runs) line_width += run_width(run, style.font, size);
    double x = box[0] + p;
    if (alignment == 2) x = box[2] - p - line_width;
    if (alignment == 1) x = box[0] + p + (width - line_width) / 2;
    for (const fonts::ShapedRun& run : runs) {
      if (const auto* plain = std::get_if<fonts::PlainRun>(&run)) {
        // A shaped run leaves another font selected, so the standard font is set again before
        // plain text. A line that starts plain at the top needs nothing, as Tf was written right
        // after BT.
        if (current.shaped) {
          out += fmt::format("/{} {} Tf ", font_name, n(size));
          current = {};
        }
        // Tm sets an absolute position, so x has to be advanced here for the next run to follow
        // on.
        out += fmt::format("1 0 0 1 {} {} Tm {} Tj\n", n(x), n(y),
                           fonts::pdf_literal_string(fonts::encode_win_ansi(plain->text)));
        x += run_width(run, style.font, size);
      } else {
        x = fonts::write_text_line(shaped.font_set, out,
                                   std::get<std::vector<fonts::ShapedCluster>>(run), current, x, y,
                                   size, 0, 0);
      }
    }
    y -= 1.2 * size;
  }
  out += "ET\n";
  pdf::dict_set(parts.resources, "Font", pdf::CosObject::dictionary(std::move(font_resources)));
  pdf::CosStream stream = make_appearance_xobject(bbox, out, std::move(parts.resources));
  if (matrix) pdf::dict_set(stream.dict, "Matrix", pdf::CosObject::array(reals_array(*matrix)));
  return stream;
}

}  // namespace varnosta::annot
