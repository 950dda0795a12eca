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

 protected:
  RasterDevice& wrapped_;
  interpret::InterpPaint substitute_;
};
static_assert(interpret::InterpDevice<UncolouredPatternDevice>);

// The device of an uncoloured Type 3 glyph (its procedure starts with d1,
// or names neither d0 nor d1): drawn straight on the page's rendering
// device, every fill, stroke, shading and image mask in the paint the
// text is shown with. Unlike a pattern cell the state's soft mask still
// applies; no blend mode is ever set, and image masks are drawn without
// the soft mask. Text the procedure shows keeps the state's own paints.
class UncolouredGlyphDevice : public UncolouredPatternDevice {
 public:
  UncolouredGlyphDevice(RasterDevice& renderer, interpret::InterpPaint paint)
      : UncolouredPatternDevice(renderer, std::move(paint)) {}

  void draw_path(const interpret::InterpPath& path, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode) {
    const NormalBlend normal(wrapped_, false);
    UncolouredPatternDevice::draw_path(path, m, paint, mode);
  }
  void draw_rect(const interpret::Rect& rect, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode) {
    const NormalBlend normal(wrapped_, false);
    UncolouredPatternDevice::draw_rect(rect, m, paint, mode);
  }
  void draw_glyph(const interpret::InterpGlyph& glyph, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                  interpret::GlyphDrawMode mode) {
    const NormalBlend normal(wrapped_, false);
    UncolouredPatternDevice::draw_glyph(glyph, m, paint, mode);
  }
  void draw_glyph_fill_stroke(const interpret::InterpGlyph& glyph, const interpret::Matrix& m,
                              const interpret::InterpPaint& fill, const interpret::InterpPaint& stroke,
                              const interpret::StrokeProperties& properties) {
    const NormalBlend normal(wrapped_, false);
    UncolouredPatternDevice::draw_glyph_fill_stroke(glyph, m, fill, stroke, properties);
  }
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix& m,
                         const interpret::InterpPaint& paint) {
    const NormalBlend normal(wrapped_, true);
    UncolouredPatternDevice::draw_stencil_mask(image, m, paint);
  }

 private:
  // For one draw the attached state's blend mode is Normal (and, for image
  // masks, its soft mask gone); both come back afterwards.
  class NormalBlend {
   public:
    NormalBlend(RasterDevice& renderer, bool drop_soft_mask);
    ~NormalBlend();
    NormalBlend(const NormalBlend&) = delete;
    NormalBlend& operator=(const NormalBlend&) = delete;

   private:
    interpret::InterpGraphicsState* state_ = nullptr;
    interpret::InterpBlendMode blend_ = interpret::InterpBlendMode::Normal;
    std::shared_ptr<const interpret::InterpSoftMask> soft_mask_;
    bool dropped_ = false;
  };
};
static_assert(interpret::InterpDevice<UncolouredGlyphDevice>);

// Runs one content stream with the device: the state saved first and the
// nesting floor raised over it, every state the content leaves saved
// restored through the device afterwards (popping its clips), and the
// run's warnings reported.
void run_with_uncoloured_device(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredPatternDevice& device);
// The same steps for the procedure of an uncoloured Type 3 glyph.
void interpret_uncoloured_glyph(interpret::InterpContext& context, syntax::ByteView content,
                                const syntax::SyntaxResources& resources, UncolouredGlyphDevice& device);
void run_with_raster_device(interpret::InterpContext& context, syntax::ByteView content,
                            const syntax::SyntaxResources& resources, RasterDevice& device);

}  // namespace tovrin
