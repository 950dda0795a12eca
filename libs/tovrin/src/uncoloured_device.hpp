#pragma once

#include "raster_device.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/device.hpp"

#include "tovrin-syntax/page.hpp"

// The device of an uncoloured tiling pattern's cell: shapes only, all in
// the colour that came with the pattern. It forwards clips, paths and
// image masks to the cell's rendering device with that colour in place of
// the content's own; glyphs keep the content's paint; other images, soft
// masks, blend modes and groups have no effect.
namespace tovrin {

class UncolouredPatternDevice {
 public:
  UncolouredPatternDevice(RasterDevice& wrapped, interpret::InterpPaint substitute)
      : wrapped_(wrapped), substitute_(std::move(substitute)) {}

  void push_clip(const interpret::InterpPath& path, interpret::FillRule rule) { wrapped_.push_clip(path, rule); }
  void pop_clip() { wrapped_.pop_clip(); }
  void push_transparency_group(float, const interpret::InterpSoftMask*, interpret::InterpBlendMode) {}
  void pop_transparency_group() {}
  void draw_path(const interpret::InterpPath& path, const interpret::Matrix& m, const interpret::InterpPaint&,
                 const interpret::DrawMode& mode) {
    wrapped_.draw_path(path, m, substitute_, mode);
  }
  void draw_rect(const interpret::Rect& rect, const interpret::Matrix& m, const interpret::InterpPaint&,
                 const interpret::DrawMode& mode) {
    wrapped_.draw_path(interpret::rect_to_path(rect), m, substitute_, mode);
  }
  void draw_glyph(const interpret::InterpGlyph& glyph, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                  interpret::GlyphDrawMode mode) {
    wrapped_.draw_glyph(glyph, m, paint, mode);
  }
  void draw_glyph_fill_stroke(const interpret::InterpGlyph& glyph, const interpret::Matrix& m,
                              const interpret::InterpPaint& fill, const interpret::InterpPaint& stroke,
                              const interpret::StrokeProperties& properties) {
    wrapped_.draw_glyph_fill_stroke(glyph, m, fill, stroke, properties);
  }
  // Images other than masks leave no mark.
  void draw_image(const interpret::InterpImage&, const interpret::Matrix&) {}
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix& m,
                         const interpret::InterpPaint&) {
    wrapped_.draw_stencil_mask(image, m, substitute_);
  }
  void begin_marked_content(std::string_view, std::optional<std::int64_t>) {}
  void begin_replacement_text(std::string_view) {}
  void end_marked_content() {}

 private:
  RasterDevice& wrapped_;
  interpret::InterpPaint substitute_;
};
static_assert(interpret::InterpDevice<UncolouredPatternDevice>);

// Runs one content stream with the device: the state saved first and the
// nesting floor raised over it, every state the content leaves saved
// restored through the device afterwards (popping its clips), and the
// run's warnings reported.
void run_with_uncoloured_device(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredPatternDevice& device);
void run_with_raster_device(interpret::InterpContext& context, syntax::ByteView content,
                            const syntax::SyntaxResources& resources, RasterDevice& device);

}  // namespace tovrin
