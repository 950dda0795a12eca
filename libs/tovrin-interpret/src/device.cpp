/*
 * Records drawing calls instead of painting them, then prints the records as text. Each
 * RecordingDevice method appends one Call to calls_ in order of arrival, filling only the fields
 * that its operation has. lines() turns each record into one line, testing which fields are set
 * and printing them in a fixed order through the format helpers. Numbers go through {:g}, which
 * keeps six significant digits, so values that differ only beyond that print alike.
 */
#include "tovrin-interpret/device.hpp"

#include "tovrin-interpret/group_context.hpp"

#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/text.hpp"

#include <fmt/format.h>

namespace tovrin::interpret {

namespace {

// Each element is written as its coordinates followed by a verb letter, with a space between
// elements. A move to 0 0, a line to 10 0 and a close give "0 0 m 10 0 l h"; an empty path gives
// an empty string.
std::string format_path(const InterpPath& path) {
  std::string out;
  for (const PathElement& e : path.elements) {
    if (!out.empty()) out += ' ';
    switch (e.verb) {
      case PathVerb::MoveTo: out += fmt::format("{:g} {:g} m", e.points[0].x, e.points[0].y); break;
      case PathVerb::LineTo: out += fmt::format("{:g} {:g} l", e.points[0].x, e.points[0].y); break;
      case PathVerb::QuadTo:
        out += fmt::format("{:g} {:g} {:g} {:g} q", e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
        break;
      case PathVerb::CubicTo:
        out += fmt::format("{:g} {:g} {:g} {:g} {:g} {:g} c", e.points[0].x, e.points[0].y, e.points[1].x,
                           e.points[1].y, e.points[2].x, e.points[2].y);
        break;
      case PathVerb::Close: out += 'h'; break;
    }
  }
  return out;
}

std::string format_mode(const DrawMode& mode) {
  if (const auto* fill = std::get_if<FillMode>(&mode)) {
    return fill->rule == FillRule::EvenOdd ? "fill even-odd" : "fill nonzero";
  }
  // A mode that is not a fill must hold a StrokeMode, since std::get throws otherwise.
  const StrokeProperties& s = std::get<StrokeMode>(mode).stroke;
  std::string dash;
  for (float d : s.dash) dash += fmt::format("{}{:g}", dash.empty() ? "" : " ", d);
  // Cap and join print as their enumerator numbers, so reordering those enums changes the text. A
  // dash of 3 and 2 with phase 0 ends the line in "dash [3 2] 0", and a solid line shows "dash []
  // 0".
  return fmt::format("stroke width {:g} cap {} join {} miter {:g} dash [{}] {:g}", s.line_width,
                     static_cast<int>(s.cap), static_cast<int>(s.join), s.miter_limit, dash, s.dash_phase);
}

}  // namespace

std::string format_matrix(const Matrix& m) {
  // Negative zero prints as zero.
  auto z = [](double v) { return v == 0 ? 0.0 : v; };
  // {:g} would print negative zero as "-0", and two matrices that compare equal would then give
  // different lines.
  return fmt::format("[{:g} {:g} {:g} {:g} {:g} {:g}]", z(m.a), z(m.b), z(m.c), z(m.d), z(m.e), z(m.f));
}

// Alpha is written only when it differs from 1. A paint with no space, one component of 0.5, alpha
// 0.25 and no pattern gives "none 0.5 alpha 0.25".
std::string format_paint(const InterpPaint& paint) {
  std::string out = paint.space ? std::string(color_family_name(paint.space->family)) : "none";
  for (float c : paint.components) out += fmt::format(" {:g}", c);
  if (paint.alpha != 1) out += fmt::format(" alpha {:g}", paint.alpha);
  if (paint.pattern) out += " pattern";
  return out;
}

void RecordingDevice::push_clip(const InterpPath& path, FillRule rule) {
  calls_.push_back(Call{.operation = "push_clip", .path = path, .rule = rule});
}
void RecordingDevice::pop_clip() { calls_.push_back(Call{.operation = "pop_clip"}); }
// Only the presence of a mask is recorded, as text; the pointer is not kept, so the mask need not
// outlive the call.
void RecordingDevice::push_transparency_group(float opacity, const InterpSoftMask* mask, InterpBlendMode blend) {
  calls_.push_back(Call{.operation = "push_transparency_group", .text = mask ? "soft mask" : "", .opacity = opacity,
                        .blend = blend});
}
void RecordingDevice::pop_transparency_group() { calls_.push_back(Call{.operation = "pop_transparency_group"}); }
void RecordingDevice::draw_path(const InterpPath& path, const Matrix& m, const InterpPaint& paint,
                                const DrawMode& mode) {
  calls_.push_back(Call{.operation = "draw_path", .path = path, .transform = m, .paint = paint, .mode = mode});
}
void RecordingDevice::draw_rect(const Rect& rect, const Matrix& m, const InterpPaint& paint, const DrawMode& mode) {
  calls_.push_back(Call{.operation = "draw_rect", .transform = m, .rect = rect, .paint = paint, .mode = mode});
}
void RecordingDevice::draw_glyph(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint,
                                 GlyphDrawMode mode) {
  // The draw mode goes into text as a number, since the mode field holds a DrawMode and stays
  // unset here. In the printed line that number comes last, after the code and glyph.
  calls_.push_back(Call{.operation = "draw_glyph", .transform = m, .paint = paint,
                        .text = std::to_string(static_cast<int>(mode)),
                        .detail = fmt::format("code {} glyph {}", glyph.code, glyph.glyph_id)});
}
// Recorded under the same operation name as draw_glyph, with the number of GlyphDrawMode::Stroke
// as text; what sets it apart is the mode field, which carries the stroke properties into the
// line.
void RecordingDevice::draw_glyph_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint,
                                        const StrokeProperties& properties) {
  calls_.push_back(Call{.operation = "draw_glyph", .transform = m, .paint = paint,
                        .mode = DrawMode(StrokeMode{properties}),
                        .text = std::to_string(static_cast<int>(GlyphDrawMode::Stroke)),
                        .detail = fmt::format("code {} glyph {}", glyph.code, glyph.glyph_id)});
}
void RecordingDevice::draw_glyph_fill_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& fill,
                                             const InterpPaint& stroke, const StrokeProperties& properties) {
  // A Call has a single paint field. The fill paint takes it, so the stroke paint is formatted at
  // once and put into detail.
  calls_.push_back(Call{.operation = "draw_glyph_fill_stroke", .transform = m, .paint = fill,
                        .mode = DrawMode(StrokeMode{properties}),
                        .detail = fmt::format("code {} glyph {} stroke paint {}", glyph.code, glyph.glyph_id,
                                              format_paint(stroke))});
}
void RecordingDevice::draw_image(const InterpImage& image, const Matrix& m) {
  // Of the image only the width and height are kept, so images of equal size at the same transform
  // print the same line.
  calls_.push_back(Call{.operation = "draw_image", .transform = m,
                        .detail = fmt::format("size {} {}", image.width, image.height)});
}
void RecordingDevice::draw_stencil_mask(const InterpImage& image, const Matrix& m, const InterpPaint& paint) {
  calls_.push_back(Call{.operation = "draw_stencil_mask", .transform = m, .paint = paint,
                        .detail = fmt::format("size {} {}", image.width, image.height)});
}
void RecordingDevice::begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid) {
  calls_.push_back(Call{.operation = "begin_marked_content", .text = std::string(tag), .mcid = mcid});
}
void RecordingDevice::begin_replacement_text(std::string_view text) {
  calls_.push_back(Call{.operation = "begin_replacement_text", .text = std::string(text)});
}
void RecordingDevice::end_marked_content() { calls_.push_back(Call{.operation = "end_marked_content"}); }
void RecordingDevice::draw_cmyk_group(const GroupContext& group) {
  // The group's content is not replayed; its state gives the transform and its depth goes into
  // detail.
  calls_.push_back(Call{.operation = "draw_cmyk_group", .transform = group.state.ctm,
                        .detail = fmt::format("depth {}", group.depth)});
}

// The order of the tests below is the order of the output, whatever the operation. A push_clip
// with the path above and the even-odd rule prints "push_clip path 0 0 m 10 0 l h even-odd".
std::vector<std::string> RecordingDevice::lines() const {
  std::vector<std::string> out;
  for (const Call& c : calls_) {
    std::string line = c.operation;
    if (c.rect) line += fmt::format(" rect {:g} {:g} {:g} {:g}", c.rect->x0, c.rect->y0, c.rect->x1, c.rect->y1);
    if (c.path) line += " path " + format_path(*c.path);
    if (c.rule) line += *c.rule == FillRule::EvenOdd ? " even-odd" : " nonzero";
    if (c.transform) line.append(" transform ").append(format_matrix(*c.transform));
    if (c.paint) line.append(" paint ").append(format_paint(*c.paint));
    if (c.mode) line.append(" ").append(format_mode(*c.mode));
    // Opacity and blend have no unset state to test, so the operation name decides; otherwise
    // every line would carry them.
    if (c.operation == "push_transparency_group") line += fmt::format(" opacity {:g} blend {}", c.opacity, static_cast<int>(c.blend));
    if (!c.detail.empty()) line.append(" ").append(c.detail);
    // An empty string counts as unset: replacement text that is empty leaves just the operation
    // name on the line.
    if (!c.text.empty()) line += " " + c.text;
    // This tests whether an mcid is present, not its value, so an mcid of 0 is still printed.
    if (c.mcid) line += fmt::format(" mcid {}", *c.mcid);
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace tovrin::interpret
