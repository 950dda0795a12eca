#pragma once

#include "glyph_cache.hpp"
#include "offscreen.hpp"
#include "knockout.hpp"
#include "pattern_cell.hpp"
#include "raster/raster.hpp"
#include "soft_mask.hpp"
#include "tovrin/render.hpp"

#include "tovrin-interpret/context.hpp"
#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/group_context.hpp"
#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/knockout_hooks.hpp"
#include "tovrin-interpret/text.hpp"

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The renderer's drawing device: the interpreter's device calls turned
// into fills, strokes, clips, layers and pixmaps on the rasteriser.
namespace tovrin {

class Type3Procedures;
struct CmykPassPixels;

class RasterDevice {
 public:
  // `run` is the run limits the drawing warns into (what was left out, a
  // colour that did not convert) and a ledger made here charges.
  RasterDevice(raster::Raster& raster, GlyphOutlineCache& glyphs, RecolourSettings recolour,
               bool skip_tiny_images, std::shared_ptr<interpret::RunLimits> run);
  ~RasterDevice();
  RasterDevice(const RasterDevice&) = delete;
  RasterDevice& operator=(const RasterDevice&) = delete;

  // The context whose graphics state the draws read (blend mode, soft
  // mask, stroke properties of text) and whose font side gives outlines.
  void attach(interpret::InterpContext* context) { context_ = context; }
  interpret::InterpContext* attached() const { return context_; }
  void set_no_recolour(bool on) { no_recolour_ = on; }
  // Where soft masks are built and kept; without one they are left out.
  void set_soft_masks(SoftMaskStore* store) { soft_masks_ = store; }
  // Flat drawing (an uncoloured pattern's cell): the state's blend mode
  // and soft mask are not applied.
  void set_flat(bool on) { flat_ = on; }

  void push_clip(const interpret::InterpPath& path, interpret::FillRule rule);
  void pop_clip();
  void push_transparency_group(float opacity, const interpret::InterpSoftMask* mask, interpret::InterpBlendMode blend);
  void pop_transparency_group();
  void draw_path(const interpret::InterpPath& path, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode);
  void draw_rect(const interpret::Rect& rect, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                 const interpret::DrawMode& mode);
  void draw_glyph(const interpret::InterpGlyph& glyph, const interpret::Matrix& m, const interpret::InterpPaint& paint,
                  interpret::GlyphDrawMode mode);
  void draw_glyph_fill_stroke(const interpret::InterpGlyph& glyph, const interpret::Matrix& m,
                              const interpret::InterpPaint& fill, const interpret::InterpPaint& stroke,
                              const interpret::StrokeProperties& properties);
  void draw_image(const interpret::InterpImage& image, const interpret::Matrix& m);
  void draw_stencil_mask(const interpret::InterpImage& image, const interpret::Matrix& m,
                         const interpret::InterpPaint& paint);
  void begin_marked_content(std::string_view, std::optional<std::int64_t>) {}
  void begin_replacement_text(std::string_view) {}
  void end_marked_content() {}

  // The page's off-screen ledger: every surface made for this device's
  // draws (layers, masks, cells, CMYK passes, mask layers) holds its bytes
  // there and pays there for the pixels rendered into it. It is the soft
  // mask store's when the device has one and none was set, else made for
  // this device at the default ceiling.
  OffscreenLedger& offscreen() { return *offscreen_ledger(); }
  const std::shared_ptr<OffscreenLedger>& offscreen_ledger();
  void set_offscreen(std::shared_ptr<OffscreenLedger> ledger);

  // An isolated group blended in DeviceCMYK, drawn apart: its content is
  // rendered in two passes per band of rows (cyan, magenta, yellow as
  // grey levels; then black) and the separated bytes converted through the
  // interpreter's CMYK transform. False when it could not be (the caller
  // draws the content as usual).
  bool draw_cmyk_group(const interpret::GroupContext& group);
  // While this device renders a pass, content that cannot be separated
  // marks the pass as failed.
  bool in_cmyk_pass() const { return pass_mode_ != normal_colour; }
  void fail_cmyk_pass() { pass_failed_ = true; }
  // Rows of a CMYK group are rendered in bands of at most this many pixels
  // (smaller in tests).
  void set_cmyk_band_pixels(std::uint64_t pixels) { cmyk_band_pixels_ = pixels; }

  // Knockout groups (knockout.cpp): the calls the interpreter's form and
  // image steps make on a device that keeps knockout layers.
  bool knockout_child() const;
  void erase_form_footprint(const interpret::InterpPath& box, const interpret::ContentRerun& run);
  void draw_knockout_passes(const interpret::InterpPath& box, const interpret::ContentRerun& run);
  void mark_knockout_layer();
  void erase_image_footprint(const interpret::InterpImage& image, const interpret::Matrix& m);
  // The knockout layers and pass records; runs made by knockout passes.
  const KnockoutState& knockout() const { return knockout_; }

  // Fills the whole surface with one colour.
  void paint_background(const std::array<float, 4>& rgba);

  // Kinds of content left out, for the page's warnings.
  bool left_out() const { return left_out_; }

  // The cells of tiling patterns this device keeps, and what the page's
  // cells have cost so far (none before the first).
  const PatternCellCache& pattern_cells() const { return pattern_cells_; }
  const PatternCellWork* cell_work() const { return cell_work_.get(); }

 private:
  enum class Outcome : std::uint8_t { Skip, Draw };
  // The paint on the rasteriser for a draw covering `device_box`.
  Outcome set_paint(const interpret::InterpPaint& paint, const interpret::Rect& device_box, bool text,
                    bool stroke = false);
  // The separated grey levels of a CMYK pass.
  Outcome set_pass_paint(const interpret::InterpPaint& paint);
  std::array<float, 4> recolour_rgba(std::array<float, 4> rgba, bool text) const;
  void apply_state_blend();
  // The state's blend and soft mask for one draw inside `device_box`: with
  // a mask, a layer through it is pushed (Pushed, popped by the caller
  // after the draw); Refused when the mask could not be built.
  enum class MaskStep : std::uint8_t { None, Pushed, Refused };
  MaskStep apply_state_blend(const interpret::Rect& device_box);
  std::optional<interpret::Rect> fill_and_stroke_bound() const;
  void fill_device_path(const interpret::InterpPath& device_path, interpret::FillRule rule,
                        const interpret::InterpPaint& paint, bool text);
  void stroke_user_path(const interpret::InterpPath& path, const interpret::Matrix& m,
                        const interpret::InterpPaint& paint, const interpret::StrokeProperties& stroke, bool text);
  std::shared_ptr<const interpret::InterpPath> outline_of(const interpret::InterpGlyph& glyph);
  // Fills the glyph through its cached coverage mask; false when it is not
  // drawn that way (the caller fills its outline).
  bool fill_glyph_coverage(const interpret::InterpGlyph& glyph, const interpret::InterpPath& outline,
                           const interpret::Matrix& m, const interpret::InterpPaint& paint);
  // Knockout paint rules (knockout.cpp): true when the draw was made (or
  // left out) by them; `draw` fills or strokes the shape with the paint set.
  bool knockout_draw(const interpret::InterpPaint& paint, const interpret::Rect& device_box, bool text, bool stroke,
                     const std::function<void()>& draw);
  void draw_knockout_shading(const interpret::InterpPaint& paint, const interpret::Rect& device_box, bool text,
                             bool stroke, bool draw_after_erase, const std::function<void()>& draw);
  // For images and stencils: true when the draw only erased (through
  // `draw_erasing`); otherwise the compositing is set for the draw.
  bool knockout_image(const std::function<void()>& draw_erasing);
  interpret::InterpBlendMode object_blend_mode() const;
  // The graphics-state soft mask a draw inside a knockout layer goes
  // through (none when flat).
  const interpret::InterpSoftMask* object_soft_mask() const;
  // The built mask for such a draw: none without a soft mask (or while a
  // footprint is erased, which clears whole shapes); nullopt when it
  // cannot be built.
  std::optional<BuiltMask> knockout_mask();
  // The bytes of a knockout pass layer over a device-space box.
  std::uint64_t pass_layer_bytes(const interpret::InterpPath& box) const;
  void note_left_out();
  bool type3_glyph(const interpret::InterpGlyph& glyph) const;
  void fill_type3_glyph(const interpret::InterpGlyph& glyph, const interpret::Matrix& m,
                        const interpret::InterpPaint& paint);

  raster::Raster& raster_;
  GlyphOutlineCache& glyphs_;
  RecolourSettings recolour_;
  bool skip_tiny_images_ = false;
  std::shared_ptr<interpret::RunLimits> run_;
  bool no_recolour_ = false;
  bool left_out_ = false;
  // Set while a Type 3 glyph is filled.
  bool type3_glyph_fill_ = false;
  interpret::InterpContext* context_ = nullptr;
  SoftMaskStore* soft_masks_ = nullptr;
  // Layer kinds, knockout pass records and the footprint-erasing mode.
  KnockoutState knockout_;

  friend std::shared_ptr<const raster::Pixmap> render_pattern_cell(RasterDevice& parent,
                                                                   const PatternCellRequest& request);
  PatternCellCache pattern_cells_;
  std::shared_ptr<PatternCellWork> cell_work_;
  bool flat_ = false;
  friend std::optional<CmykPassPixels> render_cmyk_pass(RasterDevice& parent,
                                                                const interpret::GroupContext& group, int pass,
                                                                std::uint32_t width, std::uint32_t rows, double x,
                                                                double y);
  static constexpr std::uint8_t normal_colour = 2;
  // 2: normal colour; 0 and 1: the two passes of a CMYK group.
  std::uint8_t pass_mode_ = normal_colour;
  bool pass_failed_ = false;
  // The last colour a separation pass inverted into CMYK.
  interpret::CmykInverseMemo cmyk_memo_;
  std::uint64_t cmyk_band_pixels_ = 16777216;
  std::shared_ptr<OffscreenLedger> offscreen_;
  // Type 3 procedures decoded for this page (made on first use).
  std::shared_ptr<Type3Procedures> type3_;
};
static_assert(interpret::InterpDevice<RasterDevice>);
static_assert(interpret::TakesKnockoutGroups<RasterDevice>);

}  // namespace tovrin
