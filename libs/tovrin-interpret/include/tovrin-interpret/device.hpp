#pragma once

#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/path.hpp"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The target the interpreter draws into, bound statically: the loop and
// its helpers are templates over the device type.
namespace tovrin::interpret {

enum class LineCap : std::uint8_t { Butt, Round, ProjectingSquare };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeProperties {
  float line_width = 1;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 10;
  syntax::SmallVector<float, 4> dash;
  float dash_phase = 0;
};

// The blend modes of the transparency model.
enum class InterpBlendMode : std::uint8_t {
  Normal, Multiply, Screen, Overlay, Darken, Lighten, ColorDodge, ColorBurn,
  HardLight, SoftLight, Difference, Exclusion, Hue, Saturation, Color, Luminosity,
};

// Records the graphics and image code hand over; opaque here.
struct InterpSoftMask;
struct InterpPattern;
struct InterpImage;
struct InterpGlyph;
struct GroupContext;

// What a fill or stroke paints with.
struct InterpTransferFunction;
struct InterpPaint {
  ColorSpaceHandle space;
  ColorComponents components;
  float alpha = 1;
  std::shared_ptr<const InterpPattern> pattern;
  // Pattern space to device space: the pattern's matrix and the base
  // transform.
  Matrix pattern_transform;
  std::shared_ptr<const InterpTransferFunction> transfer;
};

struct FillMode {
  FillRule rule = FillRule::NonZero;
};
struct StrokeMode {
  StrokeProperties stroke;
};
using DrawMode = std::variant<FillMode, StrokeMode>;

enum class GlyphDrawMode : std::uint8_t { Fill, Stroke, Invisible, ClipOnly };

template <typename D>
concept InterpDevice = requires(D& device, const InterpPath& path, const Matrix& m, const Rect& rect,
                                const InterpPaint& paint, const DrawMode& mode, const InterpGlyph& glyph,
                                GlyphDrawMode glyph_mode, const StrokeProperties& stroke,
                                const InterpImage& image, const InterpSoftMask* mask, std::string_view text,
                                std::optional<std::int64_t> mcid) {
  device.push_clip(path, FillRule::NonZero);
  device.pop_clip();
  device.push_transparency_group(1.0F, mask, InterpBlendMode::Normal);
  device.pop_transparency_group();
  device.draw_path(path, m, paint, mode);
  device.draw_rect(rect, m, paint, mode);
  device.draw_glyph(glyph, m, paint, glyph_mode);
  device.draw_glyph_fill_stroke(glyph, m, paint, paint, stroke);
  device.draw_image(image, m);
  device.draw_stencil_mask(image, m, paint);
  device.begin_marked_content(text, mcid);
  device.begin_replacement_text(text);
  device.end_marked_content();
};

// A device that also takes the stroke properties of glyphs shown in a
// stroking text mode (1 and 5). The interpreter calls draw_glyph_stroke on
// such a device and draw_glyph with GlyphDrawMode::Stroke on the others.
// The properties are in user space, as for paths: the line width and dash
// are measured under the CTM (m with the glyph record's transform taken
// off), not under the glyph transform.
template <typename D>
concept InterpGlyphStrokeDevice = requires(D& device, const InterpGlyph& glyph, const Matrix& m,
                                           const InterpPaint& paint, const StrokeProperties& stroke) {
  device.draw_glyph_stroke(glyph, m, paint, stroke);
};

// A device that takes glyphs by their place, font and code only, and paints
// nothing (text extraction), says so with `static constexpr bool
// paints_glyphs = false`: the interpreter then hands it empty paints and
// does not look up glyph ids but for the text clip of modes 4 to 7.
template <typename D>
inline constexpr bool device_paints_glyphs = !requires { requires !D::paints_glyphs; };

template <InterpDevice D>
void draw_stroked_glyph(D& device, const InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint,
                        const StrokeProperties& stroke) {
  if constexpr (InterpGlyphStrokeDevice<D>) {
    device.draw_glyph_stroke(glyph, m, paint, stroke);
  } else {
    device.draw_glyph(glyph, m, paint, GlyphDrawMode::Stroke);
  }
}

// A device that does nothing.
struct NullDevice {
  void push_clip(const InterpPath&, FillRule) {}
  void pop_clip() {}
  void push_transparency_group(float, const InterpSoftMask*, InterpBlendMode) {}
  void pop_transparency_group() {}
  void draw_path(const InterpPath&, const Matrix&, const InterpPaint&, const DrawMode&) {}
  void draw_rect(const Rect&, const Matrix&, const InterpPaint&, const DrawMode&) {}
  void draw_glyph(const InterpGlyph&, const Matrix&, const InterpPaint&, GlyphDrawMode) {}
  void draw_glyph_fill_stroke(const InterpGlyph&, const Matrix&, const InterpPaint&, const InterpPaint&,
                              const StrokeProperties&) {}
  void draw_image(const InterpImage&, const Matrix&) {}
  void draw_stencil_mask(const InterpImage&, const Matrix&, const InterpPaint&) {}
  void begin_marked_content(std::string_view, std::optional<std::int64_t>) {}
  void begin_replacement_text(std::string_view) {}
  void end_marked_content() {}
};
// No draw_glyph_stroke here: a device built on this one that overrides
// draw_glyph receives stroked glyphs there.
static_assert(InterpDevice<NullDevice> && !InterpGlyphStrokeDevice<NullDevice>);

// A device that keeps every call as a value and prints them one a line.
class RecordingDevice {
 public:
  struct Call {
    std::string operation;
    std::optional<InterpPath> path;
    std::optional<Matrix> transform;
    std::optional<Rect> rect;
    std::optional<InterpPaint> paint;
    std::optional<DrawMode> mode;
    std::optional<FillRule> rule;
    std::string text;
    std::optional<std::int64_t> mcid;
    float opacity = 1;
    InterpBlendMode blend = InterpBlendMode::Normal;
    // Glyph codes, image sizes.
    std::string detail;
  };

  void push_clip(const InterpPath& path, FillRule rule);
  void pop_clip();
  void push_transparency_group(float opacity, const InterpSoftMask* mask, InterpBlendMode blend);
  void pop_transparency_group();
  void draw_path(const InterpPath& path, const Matrix& m, const InterpPaint& paint, const DrawMode& mode);
  void draw_rect(const Rect& rect, const Matrix& m, const InterpPaint& paint, const DrawMode& mode);
  void draw_glyph(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint, GlyphDrawMode mode);
  // Recorded as draw_glyph in mode 1, with the stroke properties.
  void draw_glyph_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint,
                         const StrokeProperties& properties);
  void draw_glyph_fill_stroke(const InterpGlyph& glyph, const Matrix& m, const InterpPaint& fill,
                              const InterpPaint& stroke, const StrokeProperties& properties);
  void draw_image(const InterpImage& image, const Matrix& m);
  void draw_stencil_mask(const InterpImage& image, const Matrix& m, const InterpPaint& paint);
  void begin_marked_content(std::string_view tag, std::optional<std::int64_t> mcid);
  void begin_replacement_text(std::string_view text);
  void end_marked_content();
  // The snapshot of an isolated CMYK group (see group_context.hpp).
  void draw_cmyk_group(const GroupContext& group);

  const std::vector<Call>& calls() const { return calls_; }
  // One line per call.
  std::vector<std::string> lines() const;

 private:
  std::vector<Call> calls_;
};
static_assert(InterpDevice<RecordingDevice> && InterpGlyphStrokeDevice<RecordingDevice>);

std::string format_matrix(const Matrix& m);
std::string format_paint(const InterpPaint& paint);

}  // namespace tovrin::interpret
