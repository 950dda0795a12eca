#pragma once

#include "offscreen.hpp"

#include "tovrin-interpret/device.hpp"
#include "tovrin-interpret/geometry.hpp"
#include "tovrin-interpret/path.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

// The CPU rasteriser behind the page renderer: a surface with a stack of
// clips and layers, solid and pixmap paints, fills and strokes of
// device-space paths. Only this folder sees the rasterising library; its
// errors are thrown as RasterFailure and caught at the renderer's entry.
namespace tovrin::raster {

using interpret::FillRule;
using interpret::InterpBlendMode;
using interpret::InterpPath;
using interpret::Matrix;

struct RasterFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The largest surface or pixmap side the rasteriser accepts.
inline constexpr std::uint32_t max_side = 32767;
// Device coordinates are clipped to this magnitude (24.8 fixed point).
inline constexpr double max_coordinate = 4194304.0;

// Premultiplied pixels, one 32-bit word each: alpha in the high byte, then
// red, green, blue (the rasteriser's native order). `opaque` says every
// alpha is 255.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint32_t> words;
  bool opaque = true;
  // Coverage only: one byte per pixel, rows of alpha_stride(width) bytes
  // packed into `words` (used as layer masks).
  bool alpha_only = false;
};

// The row length in bytes of a coverage-only pixmap.
inline std::uint32_t alpha_stride(std::uint32_t width) { return (width + 3) & ~std::uint32_t{3}; }

inline std::uint32_t pack_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
}

// A shape's coverage as a fill draws it, one byte a pixel over a box of
// whole pixels whose top left corner lies (x, y) from the shape's origin
// pixel; no pixmap when the shape covers nothing.
struct CoverageMask {
  std::shared_ptr<const Pixmap> coverage;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// The largest side of a coverage mask (masks_of larger shapes are refused).
inline constexpr std::uint32_t max_coverage_side = 256;

enum class Compose : std::uint8_t { SourceOver, Copy, DestinationOut, DestinationIn, DestinationOver, Add };
enum class Quality : std::uint8_t { Nearest, Bilinear, Best };
enum class Extend : std::uint8_t { None, Pad, Repeat };

enum class Cap : std::uint8_t { Butt, Round, Square };
enum class Join : std::uint8_t { Miter, Round, Bevel };
struct StrokeStyle {
  double width = 1;
  Cap cap = Cap::Butt;
  Join join = Join::Miter;
  double miter_limit = 10;
  std::vector<double> dash;
  double dash_phase = 0;
};

// Rows first ≤ y < first + count of a canvas: the part of it a surface
// holds. Coordinates stay the canvas's; a band only keeps its own rows.
struct Rows {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

// FreeType's anti-aliased scan converter, which gives small shapes their
// exact-area coverage cheaper than a fill on a surface of their own. One
// filler serves one thread.
class CoverageFiller {
 public:
  CoverageFiller();
  ~CoverageFiller();
  CoverageFiller(const CoverageFiller&) = delete;
  CoverageFiller& operator=(const CoverageFiller&) = delete;

  // The anti-aliased non-zero coverage of `path` over the box that
  // Raster::coverage_mask gives it; none when that is refused or the
  // outline is too long for the scan converter.
  std::optional<CoverageMask> fill(const InterpPath& path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class Raster {
 public:
  // A surface of width × height transparent pixels; throws past max_side.
  Raster(std::uint32_t width, std::uint32_t height);
  // The same surface drawn straight into `target` (width × height × 4
  // bytes, aligned to 4), which it clears; `finish_rgba` then leaves the
  // caller's red, green, blue, alpha bytes there. A target of another
  // length or alignment is not used: the surface is a buffer of its own.
  Raster(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> target);
  // Only `band` of a width × height canvas (rows within it; none: all of
  // them), drawn in `target` of width × band.count × 4 bytes (or a buffer
  // of its own when `target` does not fit). Draws use the canvas's device
  // space, and each pixel of the band comes out as the same pixel of the
  // whole canvas would, except where `inexact()` says otherwise.
  // A `target` already all zero (`cleared`) is not cleared again.
  Raster(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> target, Rows band, bool cleared = false);
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  // The canvas.
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // The rows this surface holds (all of the canvas's but for a band).
  Rows band() const { return band_; }
  // A draw was made whose pixels may depend on where the band lies (one
  // the rasteriser could not place in the canvas's own pixel grid, or one
  // the caller marked): the band need not match the whole canvas.
  bool inexact() const { return inexact_; }
  void mark_inexact() { inexact_ = true; }

  void set_solid(float r, float g, float b, float a);
  // The pixmap's pixel (x, y) lands where `pixmap_to_device` takes it.
  // False (and the paint unchanged) when that transform has no inverse.
  // Each draw samples it once per device pixel of the canvas it touches,
  // at the pixel's centre, so a band gets the canvas's samples.
  bool set_pixmap(std::shared_ptr<const Pixmap> pixmap, const Matrix& pixmap_to_device, Quality quality,
                  Extend extend);
  void set_compose(Compose compose);
  void set_blend(InterpBlendMode mode);
  void set_antialias(bool on);
  bool antialias() const { return antialias_; }
  // A coverage mask (alpha only, the surface's size) that later fills and
  // strokes are drawn through: each paints where its shape times the mask
  // covers, so copy replaces what lies beneath in that proportion. None
  // (or a mask of another size) draws plainly.
  void set_mask(std::shared_ptr<const Pixmap> mask);

  // Paths in device space; subpaths with a non-finite point are dropped
  // and coordinates clipped to ±max_coordinate.
  void fill(const InterpPath& path, FillRule rule);
  // The pen follows `user_to_device` (width and dashes are in user units);
  // nothing is drawn when it has no inverse.
  void stroke(const InterpPath& path, const Matrix& user_to_device, const StrokeStyle& style);
  void paint_all();
  // The non-zero coverage of `path` (device pixels about the origin pixel
  // (0, 0)) as fill() would draw it with the current antialiasing; none
  // when its box is not finite or wider or taller than max_coverage_side.
  std::optional<CoverageMask> coverage_mask(const InterpPath& path) const;
  // Paints the current paint through `mask` with its origin pixel at the
  // surface's pixel (x, y), through the clip, as fill() paints the shape.
  // False when a mask is set (set_mask): the caller fills the shape.
  bool paint_coverage(const CoverageMask& mask, std::int32_t x, std::int32_t y);
  // Paints the current paint inside `path` through the alpha of `mask`
  // (placed like a pixmap paint); false when the placement has no inverse.
  bool fill_through_mask(const InterpPath& path, std::shared_ptr<const Pixmap> mask, const Matrix& mask_to_device,
                         Quality quality);

  void push_clip(const InterpPath& path, FillRule rule);
  void pop_clip();
  // A layer composited at its pop with the blend mode and opacity, through
  // an optional mask (alpha only, the surface's size). With `bound`, the
  // caller promises to draw only inside that device box, and the layer's
  // surface covers no more of the canvas. False when the off-screen ledger
  // refused the layer's surface: it is pushed as a layer that keeps
  // nothing of what is drawn into it, and is popped as usual.
  bool push_layer(InterpBlendMode mode, float opacity, std::shared_ptr<const Pixmap> mask = nullptr,
                  const std::optional<interpret::Rect>& bound = std::nullopt);
  void pop_layer();
  // A layer whose content, at its pop, erases the surface beneath it where
  // it covers (destination-out).
  void push_erasing_layer(const std::optional<interpret::Rect>& bound = std::nullopt);
  std::size_t open_entries() const { return stack_.size(); }
  // Layers pushed from now on hold their surfaces' bytes in `ledger`
  // while they are open (none: not counted).
  void set_offscreen(std::shared_ptr<OffscreenLedger> ledger) { offscreen_ = std::move(ledger); }
  const std::shared_ptr<OffscreenLedger>& offscreen() const { return offscreen_; }
  // Pops whatever is still open.
  void unwind();

  // The device-space box the current clip allows (x0, y0, x1, y1).
  interpret::Rect clip_extents() const;

  // Writes the surface as red, green, blue, alpha bytes (premultiplied),
  // row by row; `rgba` holds width × band().count × 4 bytes.
  void read_rgba(std::span<std::uint8_t> rgba) const;
  // The same for row `y` of the band alone; `rgba` holds width × 4 bytes.
  void read_rgba_row(std::uint32_t y, std::span<std::uint8_t> rgba) const;
  // Leaves the surface in `rgba` as read_rgba does: in place when the
  // surface was drawn into that buffer, else copied. With `under`, that
  // colour (red, green, blue, alpha) goes under what the surface holds
  // first, as a destination-over paint of it would. The surface is not
  // drawn on afterwards.
  void finish_rgba(std::span<std::uint8_t> rgba, const std::optional<std::array<float, 4>>& under = std::nullopt);
  // The surface as a pixmap (a pattern cell's image), marked not opaque.
  Pixmap read_pixmap() const;

 private:
  struct State;
  // Whole pixels, x0 ≤ x < x1 and y0 ≤ y < y1.
  struct PixelBox {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
  };
  // The pixels of the surface itself that the clip covers whole: none
  // while a layer is open (draws go to the layer's surface).
  PixelBox clip_interior() const;
  void check() const;
  void add_path(const InterpPath& path);
  // Draws the shape `trace` makes (a fill or stroke of the current path)
  // through the current mask; false when there is no usable mask.
  template <class Trace>
  bool draw_through_mask(const Trace& trace);
  // Bytes of a surface over the current clip's extents.
  std::uint64_t surface_bytes(std::uint32_t bytes_per_pixel) const;
  // Makes the pixmap paint set last the rasteriser's source for a draw
  // inside the device box (the canvas's whole pixels it may touch).
  void prepare_paint(interpret::Rect box);
  void prepare_paint_over_clip();
  // The pixmap as a source image of whole canvas pixels over `box`
  // (alpha-only pixmaps give coverage); none when it cannot be sampled
  // in the canvas's grid (the caller draws it the rasteriser's way).
  struct Sampled;
  std::optional<Sampled> sample_pixmap(const std::shared_ptr<const Pixmap>& pixmap, const Matrix& pixmap_to_device,
                                       Quality quality, Extend extend, interpret::Rect box);
  std::uint32_t width_;
  std::uint32_t height_;
  Rows band_;
  bool inexact_ = false;
  // The caller's buffer the surface draws into (none: cairo's own).
  std::uint8_t* target_ = nullptr;
  bool antialias_ = true;
  std::unique_ptr<State> state_;
  enum class Entry : std::uint8_t { Clip, Layer };
  struct StackEntry {
    Entry kind;
    InterpBlendMode mode;
    float opacity;
    std::shared_ptr<const Pixmap> mask;
    bool bounded = false;
    // The layer's surface in the ledger; a refused layer only clips.
    OffscreenLedger::Hold hold;
    bool refused = false;
    bool erasing = false;
    // The clip interior from this entry on.
    PixelBox interior;
  };
  std::vector<StackEntry> stack_;
  std::shared_ptr<OffscreenLedger> offscreen_;
};

}  // namespace tovrin::raster
