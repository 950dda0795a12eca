/*
 * Draws filled and stroked paths, coverage masks and pixmaps with cairo on a premultiplied ARGB
 * surface that holds a band of rows of a larger canvas, in the canvas's own coordinates. Setters
 * record the paint, operator and mask in State; a draw then builds its path, samples a pixmap
 * paint over the pixels it may touch, applies the operator and checks cairo's status. Clips and
 * layers nest on one stack, which must be empty before pixels are read back. CoverageFiller makes
 * coverage masks with FreeType instead, which paint_coverage places like those of coverage_mask.
 * finish_rgba comes last, since it may turn the surface's own memory into RGBA bytes.
 */
#include "raster/raster.hpp"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <pixman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace tovrin::raster {

namespace {

cairo_operator_t blend_operator(InterpBlendMode mode) {
  switch (mode) {
    case InterpBlendMode::Normal: return CAIRO_OPERATOR_OVER;
    case InterpBlendMode::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case InterpBlendMode::Screen: return CAIRO_OPERATOR_SCREEN;
    case InterpBlendMode::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case InterpBlendMode::Darken: return CAIRO_OPERATOR_DARKEN;
    case InterpBlendMode::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case InterpBlendMode::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case InterpBlendMode::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case InterpBlendMode::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case InterpBlendMode::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case InterpBlendMode::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case InterpBlendMode::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case InterpBlendMode::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case InterpBlendMode::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case InterpBlendMode::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case InterpBlendMode::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  // A value outside the listed modes is painted as Normal.
  return CAIRO_OPERATOR_OVER;
}

// Callers drop coordinates that are not finite first, because std::clamp hands a NaN back
// unchanged.
double clamp_coordinate(double v) { return std::clamp(v, -max_coordinate, max_coordinate); }

// A coordinate rounded to the rasteriser's 24.8 fixed point as it rounds
// (to nearest, ties to even): a whole-pixel offset of the surface then
// moves it exactly, so a band and the whole canvas draw the same edges.
double fixed_point(double v) { return std::nearbyint(v * 256.0) / 256.0; }

bool finite_matrix(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// Both types store x' = a·x + c·y + e and y' = b·x + d·y + f with the members in the same order,
// so they are copied one for one.
cairo_matrix_t to_cairo(const Matrix& m) { return cairo_matrix_t{m.a, m.b, m.c, m.d, m.e, m.f}; }

// A pixmap as a surface that keeps the pixmap alive while the surface is.
cairo_surface_t* pixmap_surface(std::shared_ptr<const Pixmap> pixmap) {
  // The pixmap must not be null. RGB24 makes cairo ignore the top byte of each word, so the alpha
  // bits of an opaque pixmap do not matter.
  const cairo_format_t format = pixmap->alpha_only ? CAIRO_FORMAT_A8
                                : pixmap->opaque   ? CAIRO_FORMAT_RGB24
                                                   : CAIRO_FORMAT_ARGB32;
  const std::uint32_t stride = pixmap->alpha_only ? alpha_stride(pixmap->width) : pixmap->width * 4;
  // cairo asks for a writable pointer, but these surfaces serve as sources and masks, which cairo
  // reads without writing.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixmap->words.data()));
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      data, format, static_cast<int>(pixmap->width), static_cast<int>(pixmap->height), static_cast<int>(stride));
  // cairo tells user data apart by the key's address, so the key is static and its content is
  // never used.
  static cairo_user_data_key_t key;
  // Moving the shared pointer leaves the words where they are, so the data pointer taken above
  // stays valid. The holder is deleted by cairo when the last reference to the surface goes, which
  // may be long after the caller has dropped its own.
  auto* holder = new std::shared_ptr<const Pixmap>(std::move(pixmap));
  if (cairo_surface_set_user_data(surface, &key, holder,
                                  [](void* p) { delete static_cast<std::shared_ptr<const Pixmap>*>(p); }) !=
      CAIRO_STATUS_SUCCESS) {
    delete holder;
  }
  return surface;
}

// Adds the path's finite subpaths to the context's new path, moved by
// (dx, dy) after clipping the coordinates.
void add_cairo_path(cairo_t* cr, const InterpPath& path, double dx, double dy);

}  // namespace

// What the drawing methods share: the cairo objects, the settings recorded for the next draw, and
// images cached between draws.
struct Raster::State {
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  // The operator settings are kept here and reach cairo in apply_operator, just before each draw
  // that uses them.
  Compose compose = Compose::SourceOver;
  InterpBlendMode blend = InterpBlendMode::Normal;
  // Null, or an alpha plane as wide as the canvas and as high as the band; set_mask drops other
  // sizes.
  std::shared_ptr<const Pixmap> mask;
  // The current paint when it is a pixmap, made the rasteriser's source
  // for each draw over the pixels the draw may touch.
  struct PixmapPaint {
    std::shared_ptr<const Pixmap> pixmap;
    Matrix to_device;
    Quality quality = Quality::Bilinear;
    Extend extend = Extend::None;
  };
  // Never set together with `solid`: set_solid clears this one and set_pixmap clears the other.
  std::optional<PixmapPaint> pixmap_paint;
  // The current paint when it is a solid colour: its premultiplied pixel
  // as the surface stores it, and the colour's 8-bit levels it came from.
  std::optional<std::uint32_t> solid;
  std::uint32_t solid_levels = 0;
  std::uint32_t solid_pixel = 0;
  // Needed because zero levels are a real colour, transparent black, and so cannot mark an empty
  // cache.
  bool solid_known = false;
  // The surface's pixels and the solid paint as the compositor's images,
  // made on first use.
  pixman_image_t* surface_image = nullptr;
  pixman_image_t* solid_image = nullptr;
  // The pixel solid_image was made from; paint_coverage rebuilds the image when the current colour
  // differs.
  std::uint32_t solid_image_pixel = 0;
  // The compositor's surface image points into the cairo surface's pixels, so it is released
  // before the surface.
  ~State() {
    if (solid_image != nullptr) pixman_image_unref(solid_image);
    if (surface_image != nullptr) pixman_image_unref(surface_image);
    if (cr != nullptr) cairo_destroy(cr);
    if (surface != nullptr) cairo_surface_destroy(surface);
  }
  // The blend mode counts for SourceOver alone; the other compose modes replace it with an
  // operator of their own.
  void apply_operator() const {
    switch (compose) {
      case Compose::SourceOver: cairo_set_operator(cr, blend_operator(blend)); break;
      case Compose::Copy: cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE); break;
      case Compose::DestinationOut: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT); break;
      case Compose::DestinationIn: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN); break;
      case Compose::DestinationOver: cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OVER); break;
      case Compose::Add: cairo_set_operator(cr, CAIRO_OPERATOR_ADD); break;
    }
  }
};

// An empty target never has the size the band needs, so the main constructor lets cairo allocate
// the surface.
Raster::Raster(std::uint32_t width, std::uint32_t height) : Raster(width, height, {}, Rows{0, height}) {}

Raster::Raster(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> target)
    : Raster(width, height, target, Rows{0, height}) {}

// Makes the surface for the rows of `band`, on the caller's buffer when its layout suits cairo and
// on memory of cairo's own otherwise. A buffer that is used must outlive the raster. `cleared` is
// the caller's word that the buffer already holds zeros.
Raster::Raster(std::uint32_t width, std::uint32_t height, std::span<std::uint8_t> target, Rows band, bool cleared)
    : width_(width), height_(height), band_(band), state_(std::make_unique<State>()) {
  if (width == 0 || height == 0 || width > max_side || height > max_side) {
    throw RasterFailure("a raster of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is not available in this build");
  }
  // Compared by subtraction so that first + count cannot wrap: with height 12 and first 10, a
  // count of 3 exceeds the 2 rows left and throws. The test of `first` comes before it and keeps
  // the subtraction from going below zero.
  if (band.count == 0 || band.first >= height || band.count > height - band.first) {
    throw RasterFailure("a band of rows outside its raster");
  }
  const std::uint32_t rows = band.count;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width));
  // cairo must agree on four bytes a pixel without padding, the buffer must hold exactly the band,
  // and it must be aligned for 32-bit words, which finish_rgba relies on when it rewrites the
  // buffer in place.
  const bool usable = stride == static_cast<int>(width * 4) && target.size() == std::size_t{width} * rows * 4 &&
                      reinterpret_cast<std::uintptr_t>(target.data()) % 4 == 0;
  if (usable) {
    if (!cleared) std::memset(target.data(), 0, target.size());
    // Set only when the surface really lies on the buffer; finish_rgba compares against it to
    // choose the in-place conversion.
    target_ = target.data();
    state_->surface = cairo_image_surface_create_for_data(target.data(), CAIRO_FORMAT_ARGB32,
                                                          static_cast<int>(width), static_cast<int>(rows), stride);
  } else {
    state_->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(rows));
  }
  // The surface's first row is the band's: every draw keeps the canvas's
  // coordinates, which the offset moves by whole pixels.
  if (band.first != 0) cairo_surface_set_device_offset(state_->surface, 0, -static_cast<double>(band.first));
  // With a band starting at row 512, a draw at canvas row 512 now lands in the surface's row 0.
  state_->cr = cairo_create(state_->surface);
  // coverage_mask sets the same tolerance on its own context, so both flatten curves alike.
  cairo_set_tolerance(state_->cr, 0.1);
  check();
}

// Defined here because State is an incomplete type outside this file, and unique_ptr needs the
// whole type to delete it.
Raster::~Raster() = default;

// A cairo context keeps its first error and ignores later calls, so one check after a run of calls
// catches a failure in any of them. It also means that a raster that has thrown here draws nothing
// more.
void Raster::check() const {
  const cairo_status_t status = cairo_status(state_->cr);
  if (status != CAIRO_STATUS_SUCCESS) throw RasterFailure(cairo_status_to_string(status));
}

namespace {

// A colour's 8-bit levels (0 to 255 each) as the pixel a paint of it
// leaves on a transparent ARGB surface: cairo's own conversion.
std::uint32_t premultiplied_pixel(std::uint32_t levels) {
  std::uint32_t word = 0;
  // The surface lies directly on the local word, so cairo writes the result there. Levels
  // 0x80FF0000, red at alpha 128, come out as 0x80800000, the red scaled by the alpha.
  cairo_surface_t* one = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&word),
                                                             CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* cr = cairo_create(one);
  auto level = [&](int shift) { return static_cast<double>((levels >> shift) & 0xFFu) / 255.0; };
  cairo_set_source_rgba(cr, level(16), level(8), level(0), level(24));
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Finishing makes cairo write out anything pending and let go of `word` before it is read and
  // goes out of scope.
  cairo_surface_finish(one);
  cairo_surface_destroy(one);
  return word;
}

// Packs alpha, red, green and blue from the high byte down, not premultiplied. Halves round up, so
// 0.5 gives floor(127.5 + 0.5) = 128; NaN and both infinities count as 0.
std::uint32_t colour_levels(float r, float g, float b, float a) {
  auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
  auto level = [&](float v) { return static_cast<std::uint32_t>(std::floor(unit(v) * 255.0 + 0.5)); };
  return level(a) << 24 | level(r) << 16 | level(g) << 8 | level(b);
}

// x × m / 255 as the compositor rounds it, for each byte of x: two bytes
// at a time, (t + (t >> 8)) >> 8 of t = byte × m + 128.
inline std::uint32_t multiply_bytes(std::uint32_t x, std::uint32_t m) {
  // Each byte has 16 bits to itself: the largest product, 255 × 255 + 128 = 65153, does not carry
  // into its neighbour. For a byte of 200 and m = 128, t = 25728, t >> 8 = 100, and (25728 + 100)
  // >> 8 = 100.
  std::uint32_t rb = (x & 0x00FF00FFu) * m + 0x00800080u;
  rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
  // The same for alpha and green, whose results are masked in the upper half of each lane: that is
  // already their place in the word, so no final shift is needed.
  std::uint32_t ag = ((x >> 8) & 0x00FF00FFu) * m + 0x00800080u;
  ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
  return rb | ag;
}

// Each byte of a plus b, saturating at 255.
inline std::uint32_t add_bytes(std::uint32_t a, std::uint32_t b) {
  auto pair = [](std::uint32_t x, std::uint32_t y) {
    // Bit 8 of each lane tells whether the sum passed 255. Then 0x100 − 1 = 0xFF sets all the low
    // bits; otherwise 0x100 alone is added and masked away. 200 + 100 = 0x12C becomes 0x1FF, which
    // is cut to 0xFF.
    std::uint32_t t = x + y;
    t |= 0x01000100u - ((t >> 8) & 0x00010001u);
    return t & 0x00FF00FFu;
  };
  return pair(a & 0x00FF00FFu, b & 0x00FF00FFu) | pair((a >> 8) & 0x00FF00FFu, (b >> 8) & 0x00FF00FFu) << 8;
}

}  // namespace

void Raster::set_solid(float r, float g, float b, float a) {
  // Colours reach the surface quantised to 8 bits.
  const std::uint32_t levels = colour_levels(r, g, b, a);
  // cairo gets the quantised levels, not the floats passed in, so its draws match the pixel that
  // paint_coverage composites directly.
  auto level = [&](int shift) { return static_cast<double>((levels >> shift) & 0xFFu) / 255.0; };
  cairo_set_source_rgba(state_->cr, level(16), level(8), level(0), level(24));
  // The conversion sets up a surface and a context, so it is repeated only when the levels change.
  if (!state_->solid_known || state_->solid_levels != levels) {
    state_->solid_levels = levels;
    state_->solid_pixel = premultiplied_pixel(levels);
    state_->solid_known = true;
  }
  state_->solid = state_->solid_pixel;
  // Without this, prepare_paint would put the former pixmap back as cairo's source at the next
  // draw.
  state_->pixmap_paint.reset();
}

namespace {

// A pattern over the pixmap placed by `pixmap_to_device`, or null when the
// pixmap or the placement is unusable.
cairo_pattern_t* pixmap_pattern(std::shared_ptr<const Pixmap> pixmap, const Matrix& pixmap_to_device, Quality quality,
                                Extend extend) {
  // Alpha-only pixmaps carry no colour and are refused. The word count must match exactly, because
  // rows are read with a stride of width × 4 bytes.
  if (!pixmap || pixmap->alpha_only || pixmap->width == 0 || pixmap->height == 0 || pixmap->width > max_side ||
      pixmap->height > max_side || pixmap->words.size() != std::size_t{pixmap->width} * pixmap->height) {
    return nullptr;
  }
  if (!finite_matrix(pixmap_to_device)) return nullptr;
  // Tested before cairo sees the matrix: a pattern's matrix runs from canvas to pixmap, so the
  // placement must be invertible with finite numbers. A pixmap squeezed to a line, for instance,
  // gives null.
  const auto inverse = pixmap_to_device.inverse();
  if (!inverse || !finite_matrix(*inverse)) return nullptr;
  cairo_matrix_t forward = to_cairo(pixmap_to_device);
  if (cairo_matrix_invert(&forward) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_t* surface = pixmap_surface(std::move(pixmap));
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  // The pattern holds a reference of its own; dropping this one leaves the pattern as the
  // surface's owner.
  cairo_surface_destroy(surface);
  cairo_pattern_set_matrix(pattern, &forward);
  switch (quality) {
    case Quality::Nearest: cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST); break;
    case Quality::Bilinear: cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR); break;
    case Quality::Best: cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST); break;
  }
  switch (extend) {
    case Extend::None: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_NONE); break;
    case Extend::Pad: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD); break;
    case Extend::Repeat: cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT); break;
  }
  return pattern;
}

}  // namespace

// A pixmap sampled over whole canvas pixels: `pixels` (premultiplied
// words) has its top left pixel at the canvas's (x, y).
struct Raster::Sampled {
  std::shared_ptr<const Pixmap> pixels;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

namespace {

// Samples are taken in squares of the canvas of this side, each through
// the transform from its own corner: the compositor's fixed point then
// stays small, and every pixel is sampled with the same numbers whatever
// part of the canvas a draw covers.
constexpr std::int64_t sample_square = 4096;
// The compositor's coordinates are 16.16 fixed point.
constexpr double sample_reach = 30000;

// Rounds to nearest: 0.5 becomes 32768. The value must stay within ±32768 to fit, which
// sample_pixmap tests before it converts.
pixman_fixed_t fixed_16_16(double v) { return static_cast<pixman_fixed_t>(std::llround(v * 65536.0)); }

}  // namespace

// Renders the part of the placed pixmap that `box` and the clip can show into a pixmap of its own,
// one sample per canvas pixel. None means it cannot be done this way, for an unusable placement, a
// refused hold or coordinates beyond fixed point, and callers then fall back to a cairo pattern.
std::optional<Raster::Sampled> Raster::sample_pixmap(const std::shared_ptr<const Pixmap>& pixmap,
                                                     const Matrix& pixmap_to_device, Quality quality, Extend extend,
                                                     interpret::Rect box) {
  if (!pixmap || pixmap->alpha_only || pixmap->width == 0 || pixmap->height == 0 ||
      pixmap->words.size() != std::size_t{pixmap->width} * pixmap->height || !finite_matrix(pixmap_to_device)) {
    return std::nullopt;
  }
  const auto inverse = pixmap_to_device.inverse();
  if (!inverse || !finite_matrix(*inverse)) return std::nullopt;
  // The pixels the draw may touch: the box within the clip and the band.
  double cx0 = 0;
  double cy0 = 0;
  double cx1 = 0;
  double cy1 = 0;
  // These come back in the context's current user space, so the matrix must still be the identity
  // for them to be canvas coordinates; stroke sets its pen matrix later for this reason.
  cairo_clip_extents(state_->cr, &cx0, &cy0, &cx1, &cy1);
  auto cut = [](double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; };
  const double top_row = band_.first;
  const double end_row = static_cast<double>(band_.first) + band_.count;
  // Rounded outwards so that partly covered pixels get a sample too: a box from 10.2 to 20.5 is
  // sampled from 10 to 21.
  const auto x0 = static_cast<std::int64_t>(std::floor(cut(std::max(box.x0, cx0), 0, width_)));
  const auto y0 = static_cast<std::int64_t>(std::floor(cut(std::max(box.y0, cy0), top_row, end_row)));
  const auto x1 = static_cast<std::int64_t>(std::ceil(cut(std::min(box.x1, cx1), 0, width_)));
  const auto y1 = static_cast<std::int64_t>(std::ceil(cut(std::min(box.y1, cy1), top_row, end_row)));
  auto out = std::make_shared<Pixmap>();
  out->opaque = false;
  // Nothing can show, so one transparent pixel is returned. None would instead send the caller to
  // its fallback and mark the raster inexact for a draw that leaves no trace.
  if (x1 <= x0 || y1 <= y0) {
    out->width = out->height = 1;
    out->words.assign(1, 0);
    return Sampled{std::move(out), 0, static_cast<std::int32_t>(band_.first)};
  }
  const auto w = static_cast<std::uint32_t>(x1 - x0);
  const auto h = static_cast<std::uint32_t>(y1 - y0);
  // The sampled pixels are surface bytes like any other.
  OffscreenLedger::Hold hold;
  if (offscreen_) {
    // Taken before the pixels are allocated, so that a refusal costs no memory.
    hold = offscreen_->hold(std::uint64_t{w} * h * 4);
    if (!hold) return std::nullopt;
  }
  out->width = w;
  out->height = h;
  out->words.assign(std::size_t{w} * h, 0);
  const double pw = pixmap->width;
  const double ph = pixmap->height;
  // Where the canvas point (x, y) samples the pixmap.
  const auto at = [&](double x, double y) {
    // A row of the canvas runs through the pixmap along (a, b) and a column along (c, d) of the
    // inverse.
    return std::array<double, 2>{inverse->a * x + inverse->c * y + inverse->e, inverse->b * x + inverse->d * y + inverse->f};
  };
  // Both images borrow the pixmaps' words and copy nothing, so `pixmap` and `out` must stay alive
  // until the unrefs below. x8r8g8b8 reads every pixel as opaque.
  pixman_image_t* source = pixman_image_create_bits(pixmap->opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8,
                                                    static_cast<int>(pixmap->width), static_cast<int>(pixmap->height),
                                                    const_cast<std::uint32_t*>(pixmap->words.data()),
                                                    static_cast<int>(pixmap->width * 4));
  pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(w), static_cast<int>(h),
                                                    out->words.data(), static_cast<int>(w * 4));
  bool usable = source != nullptr && target != nullptr;
  if (usable) {
    pixman_image_set_repeat(source, extend == Extend::Repeat ? PIXMAN_REPEAT_NORMAL
                                    : extend == Extend::Pad  ? PIXMAN_REPEAT_PAD
                                                             : PIXMAN_REPEAT_NONE);
    // Pixmap pixels per device pixel, for the filter of a reduction.
    const double scale_x = std::hypot(inverse->a, inverse->b);
    // A pixmap 800 wide drawn over 200 pixels has an inverse with a = 4, so scale_x is 4 and Best
    // averages; drawn at its own size the scale is 1 and Best is plain bilinear.
    const double scale_y = std::hypot(inverse->c, inverse->d);
    std::vector<pixman_fixed_t> params;
    if (quality == Quality::Nearest) {
      pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    } else if (quality == Quality::Best && (scale_x > 1.33 || scale_y > 1.33)) {
      int n = 0;
      // The kernel is as wide as the reduction, so every source pixel counts. Clamping keeps it
      // from shrinking below one pixel on an axis that is enlarged, and from growing without limit
      // on a strong reduction.
      pixman_fixed_t* made = pixman_filter_create_separable_convolution(
          &n, pixman_double_to_fixed(std::clamp(scale_x, 1.0, 16.0)), pixman_double_to_fixed(std::clamp(scale_y, 1.0, 16.0)),
          PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_LINEAR, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
      if (made != nullptr) {
        pixman_image_set_filter(source, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, made, n);
        // The filter call copies the parameters, so the array is freed at once.
        std::free(made);
      } else {
        pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
      }
    } else {
      pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
  }
  // Rounds down for negative values too, where plain division would round towards zero: 5000 gives
  // 4096 and -1 gives -4096.
  const auto floor_to_square = [](std::int64_t v) {
    return (v >= 0 ? v / sample_square : -((-v + sample_square - 1) / sample_square)) * sample_square;
  };
  // Squares start at multiples of the side on the canvas, not at the box's corner. A box from x =
  // 4000 to 5000 is therefore done in two pieces, 4000 to 4096 and 4096 to 5000, with the same
  // transforms any other box would use there.
  for (std::int64_t sy = floor_to_square(y0); usable && sy < y1; sy += sample_square) {
    for (std::int64_t sx = floor_to_square(x0); usable && sx < x1; sx += sample_square) {
      const std::int64_t px0 = std::max(sx, x0);
      const std::int64_t py0 = std::max(sy, y0);
      const std::int64_t px1 = std::min(sx + sample_square, x1);
      const std::int64_t py1 = std::min(sy + sample_square, y1);
      // The transform from the square's corner, a repeating pixmap's
      // origin moved by whole periods next to it.
      auto origin = at(static_cast<double>(sx), static_cast<double>(sy));
      // With a pixmap 100 wide, an origin of 1234.5 becomes 34.5 and one of -30 becomes 70. The
      // pattern looks the same there, but the numbers stay small however far the square lies from
      // the pixmap.
      if (extend == Extend::Repeat) {
        origin[0] -= pw * std::floor(origin[0] / pw);
        origin[1] -= ph * std::floor(origin[1] / ph);
      }
      // Every sample of the square stays within the fixed point's reach.
      for (const double dx : {0.0, static_cast<double>(sample_square)}) {
        for (const double dy : {0.0, static_cast<double>(sample_square)}) {
          const double u = origin[0] + inverse->a * dx + inverse->c * dy;
          const double v = origin[1] + inverse->b * dx + inverse->d * dy;
          // The mapping is affine, so the four corners bound every point between them. The negated
          // comparison also turns away NaN.
          if (!(std::abs(u) < sample_reach) || !(std::abs(v) < sample_reach)) usable = false;
        }
      }
      if (!usable) break;
      pixman_transform_t transform{};
      // The corner test bounds these factors as well: two corners 4096 apart that both lie within
      // 30000 leave each factor below 60000 / 4096, about 14.6, which fits 16.16.
      transform.matrix[0][0] = fixed_16_16(inverse->a);
      transform.matrix[0][1] = fixed_16_16(inverse->c);
      transform.matrix[0][2] = fixed_16_16(origin[0]);
      transform.matrix[1][0] = fixed_16_16(inverse->b);
      transform.matrix[1][1] = fixed_16_16(inverse->d);
      transform.matrix[1][2] = fixed_16_16(origin[1]);
      transform.matrix[2][2] = pixman_fixed_1;
      if (!pixman_image_set_transform(source, &transform)) {
        usable = false;
        break;
      }
      // Source positions count from the square's corner, where the transform starts, and target
      // positions from the box's. In the example of x0 = 4000, the second square reads from 0 and
      // writes from 96. The SRC operator replaces the zeros, and REPEAT_NONE gives transparency
      // outside the pixmap.
      pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, static_cast<std::int32_t>(px0 - sx),
                               static_cast<std::int32_t>(py0 - sy), 0, 0, static_cast<std::int32_t>(px0 - x0),
                               static_cast<std::int32_t>(py0 - y0), static_cast<std::int32_t>(px1 - px0),
                               static_cast<std::int32_t>(py1 - py0));
    }
  }
  if (source != nullptr) pixman_image_unref(source);
  if (target != nullptr) pixman_image_unref(target);
  // Squares already sampled are thrown away, so a draw never mixes these samples with those of the
  // fallback.
  if (!usable) return std::nullopt;
  std::shared_ptr<const Pixmap> pixels = std::move(out);
  // The ledger's hold goes along with the pixels instead of ending with this function.
  if (hold) pixels = held_by(std::move(pixels), std::move(hold));
  return Sampled{std::move(pixels), static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)};
}

// Makes the current pixmap paint cairo's source for one draw within `box`, in canvas coordinates.
// A solid paint is already the source. It must run under the identity matrix, because cairo places
// a source in the user space current when it is set.
void Raster::prepare_paint(interpret::Rect box) {
  if (!state_->pixmap_paint) return;
  const State::PixmapPaint& paint = *state_->pixmap_paint;
  cairo_t* cr = state_->cr;
  if (auto sampled = sample_pixmap(paint.pixmap, paint.to_device, paint.quality, paint.extend, box)) {
    cairo_surface_t* surface = pixmap_surface(std::move(sampled->pixels));
    cairo_set_source_surface(cr, surface, sampled->x, sampled->y);
    cairo_surface_destroy(surface);
    // The samples lie on whole canvas pixels, one for each, so nearest copies them unchanged;
    // another filter could blend neighbours.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    return;
  }
  // Drawn the rasteriser's own way, whose samples follow the draw's box.
  inexact_ = true;
  if (cairo_pattern_t* pattern = pixmap_pattern(paint.pixmap, paint.to_device, paint.quality, paint.extend)) {
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
  }
}

// For draws whose extent is not worked out beforehand, such as a stroke, whose reach depends on
// the pen, joins and caps.
void Raster::prepare_paint_over_clip() {
  if (!state_->pixmap_paint) return;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  cairo_clip_extents(state_->cr, &x0, &y0, &x1, &y1);
  prepare_paint({x0, y0, x1, y1});
}

bool Raster::set_pixmap(std::shared_ptr<const Pixmap> pixmap, const Matrix& pixmap_to_device, Quality quality,
                        Extend extend) {
  // Validates the pixmap and its placement before anything changes: on false the former paint
  // stays in force. The pixmap is passed as a copy, since it is moved into the state below.
  cairo_pattern_t* pattern = pixmap_pattern(pixmap, pixmap_to_device, quality, extend);
  if (pattern == nullptr) return false;
  // Kept as the rasteriser's own paint until a draw samples it.
  cairo_set_source(state_->cr, pattern);
  cairo_pattern_destroy(pattern);
  // Otherwise paint_coverage could take its direct route with the colour set before.
  state_->solid.reset();
  state_->pixmap_paint = State::PixmapPaint{std::move(pixmap), pixmap_to_device, quality, extend};
  check();
  return true;
}

// Fills the path, by the nonzero rule, with the current paint times the mask's alpha, where the
// mask has a placement of its own. False means that the mask or its placement is unusable and
// nothing was drawn.
bool Raster::fill_through_mask(const InterpPath& path, std::shared_ptr<const Pixmap> mask,
                               const Matrix& mask_to_device, Quality quality) {
  // Built only to learn whether the mask can be used, before the context is touched.
  if (cairo_pattern_t* probe = pixmap_pattern(mask, mask_to_device, quality, Extend::Pad)) {
    cairo_pattern_destroy(probe);
  } else {
    return false;
  }
  cairo_t* cr = state_->cr;
  cairo_save(cr);
  add_path(path);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  // Measured before cairo_clip, which consumes the path.
  cairo_path_extents(cr, &x0, &y0, &x1, &y1);
  cairo_clip(cr);
  const interpret::Rect box{x0, y0, x1, y1};
  // Called inside the save, so the sampled source is gone again after the restore.
  prepare_paint(box);
  state_->apply_operator();
  // Pad repeats the mask's edge samples outwards, so filtering does not fade the coverage along
  // the mask's border.
  if (auto sampled = sample_pixmap(mask, mask_to_device, quality, Extend::Pad, box)) {
    cairo_surface_t* surface = pixmap_surface(sampled->pixels);
    cairo_mask_surface(cr, surface, sampled->x, sampled->y);
    cairo_surface_destroy(surface);
  } else if (cairo_pattern_t* pattern = pixmap_pattern(mask, mask_to_device, quality, Extend::Pad)) {
    inexact_ = true;
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
  }
  // Takes back the clip made from the path, which was never put on stack_, along with the source
  // and operator.
  cairo_restore(cr);
  check();
  return true;
}

void Raster::set_compose(Compose compose) { state_->compose = compose; }
void Raster::set_blend(InterpBlendMode mode) { state_->blend = mode; }
void Raster::set_antialias(bool on) {
  antialias_ = on;
  // Also stored in the context so that coverage_mask can read it back for its own.
  cairo_set_antialias(state_->cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// Sets the alpha plane that later fills and strokes are multiplied by. Its rows are the band's,
// not the canvas's. Null, or a plane of the wrong kind or size, leaves those draws unmasked.
void Raster::set_mask(std::shared_ptr<const Pixmap> mask) {
  if (mask && (!mask->alpha_only || mask->width != width_ || mask->height != band_.count ||
               mask->words.size() * 4 < std::size_t{alpha_stride(width_)} * band_.count)) {
    mask = nullptr;
  }
  state_->mask = std::move(mask);
}

// Runs `trace`, a cairo fill or stroke of the current path, so that the shape is multiplied by the
// mask. False means there is no mask and the caller draws the shape itself; true means the draw is
// settled, including when the ledger refused the surface and nothing was painted.
template <class Trace>
bool Raster::draw_through_mask(const Trace& trace) {
  if (!state_->mask) return false;
  cairo_t* cr = state_->cr;
  // The shape's coverage times the mask, on an alpha surface over the
  // clip; left out when the ledger refuses that surface.
  OffscreenLedger::Hold hold;
  if (offscreen_) {
    hold = offscreen_->hold(surface_bytes(1));
    if (!hold) return true;
  }
  // Paints and masks are placed in device space; a stroke's pen matrix
  // only shapes the coverage. The current path is kept across the group.
  cairo_matrix_t pen;
  cairo_get_matrix(cr, &pen);
  cairo_identity_matrix(cr);
  // Referenced before the group starts, because inside it the mask takes the paint's place as the
  // source.
  cairo_pattern_t* paint = cairo_pattern_reference(cairo_get_source(cr));
  cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
  // The group starts with the context's current operator, which may be left from an earlier draw;
  // coverage has to be built with plain over.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_surface_t* mask = pixmap_surface(state_->mask);
  // The mask's first row belongs to the band's first row, and sources are placed in canvas
  // coordinates.
  cairo_set_source_surface(cr, mask, 0, band_.first);
  cairo_surface_destroy(mask);
  cairo_set_matrix(cr, &pen);
  trace();
  cairo_pattern_t* coverage = cairo_pop_group(cr);
  // Popping the group returned the context to the identity matrix of the push, so the paint is
  // placed in device space again.
  cairo_set_source(cr, paint);
  state_->apply_operator();
  // Bounded operators (copy among them) change the surface in proportion
  // to the mask: src × m + dst × (1 − m) for copy.
  cairo_mask(cr, coverage);
  cairo_set_matrix(cr, &pen);
  cairo_pattern_destroy(coverage);
  cairo_pattern_destroy(paint);
  check();
  return true;
}

// No offset is needed here: the surface's device offset already moves the canvas to the band.
void Raster::add_path(const InterpPath& path) { add_cairo_path(state_->cr, path, 0, 0); }

namespace {

// Replaces the context's path, so a path left by a draw that was refused cannot leak into the next
// one.
void add_cairo_path(cairo_t* cr, const InterpPath& path, double dx, double dy) {
  cairo_new_path(cr);
  // Subpaths with a point that is not finite are dropped whole.
  std::size_t k = 0;
  const auto& elements = path.elements;
  while (k < elements.size()) {
    // One subpath runs from k up to, but not including, the next MoveTo.
    std::size_t end = k + 1;
    while (end < elements.size() && elements[end].verb != interpret::PathVerb::MoveTo) ++end;
    bool finite = true;
    for (std::size_t j = k; j < end && finite; ++j) {
      const std::size_t n = interpret::path_element_points(elements[j].verb);
      for (std::size_t p = 0; p < n; ++p) {
        if (!std::isfinite(elements[j].points[p].x) || !std::isfinite(elements[j].points[p].y)) finite = false;
      }
    }
    if (finite) {
      // Segments that come before any MoveTo are skipped, since cairo would have no point to start
      // them from.
      bool started = false;
      for (std::size_t j = k; j < end; ++j) {
        const auto& e = elements[j];
        // Clamped first, then moved, then rounded, so the rounding applies to the numbers cairo
        // gets.
        auto x = [&](std::size_t p) { return fixed_point(clamp_coordinate(e.points[p].x) + dx); };
        auto y = [&](std::size_t p) { return fixed_point(clamp_coordinate(e.points[p].y) + dy); };
        switch (e.verb) {
          case interpret::PathVerb::MoveTo:
            cairo_move_to(cr, x(0), y(0));
            started = true;
            break;
          case interpret::PathVerb::LineTo:
            if (started) cairo_line_to(cr, x(0), y(0));
            break;
          case interpret::PathVerb::QuadTo:
            if (started) {
              double cx = 0;
              double cy = 0;
              // cairo has no quadratic curves, so the curve is raised to a cubic whose control
              // points lie two thirds of the way from each end to the quadratic's. From 0 through
              // 3 to 6 they are 2 and 6 + 2/3 × (3 − 6) = 4.
              cairo_get_current_point(cr, &cx, &cy);
              const double qx = x(0);
              const double qy = y(0);
              cairo_curve_to(cr, fixed_point(cx + 2.0 / 3.0 * (qx - cx)), fixed_point(cy + 2.0 / 3.0 * (qy - cy)),
                             fixed_point(x(1) + 2.0 / 3.0 * (qx - x(1))), fixed_point(y(1) + 2.0 / 3.0 * (qy - y(1))),
                             x(1), y(1));
            }
            break;
          case interpret::PathVerb::CubicTo:
            if (started) cairo_curve_to(cr, x(0), y(0), x(1), y(1), x(2), y(2));
            break;
          case interpret::PathVerb::Close:
            // `started` stays true: cairo's current point is now the subpath's start, and a
            // segment that follows continues from there.
            if (started) cairo_close_path(cr);
            break;
        }
      }
    }
    k = end;
  }
}

}  // namespace

void Raster::fill(const InterpPath& path, FillRule rule) {
  cairo_t* cr = state_->cr;
  add_path(path);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // Only a pixmap paint needs the extents, to limit how much of it is sampled. They are read
  // before the fill, which clears the path.
  if (state_->pixmap_paint) {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    cairo_path_extents(cr, &x0, &y0, &x1, &y1);
    prepare_paint({x0, y0, x1, y1});
  }
  if (draw_through_mask([&] { cairo_fill(cr); })) return;
  state_->apply_operator();
  cairo_fill(cr);
  check();
}

// The path is already in device space. `user_to_device` shapes the pen alone, so a matrix that
// scales x by 2 and y by 1 draws upright lines twice as thick as level ones. An unusable matrix or
// a width of zero or less draws nothing.
void Raster::stroke(const InterpPath& path, const Matrix& user_to_device, const StrokeStyle& style) {
  if (!finite_matrix(user_to_device)) return;
  cairo_matrix_t pen = to_cairo(user_to_device);
  // A pen has a shape but no position, so the translation is dropped.
  pen.x0 = 0;
  pen.y0 = 0;
  // Inverting overwrites its argument, so a copy is tested. Setting a matrix that cannot be
  // inverted would put the context in an error state that never clears.
  cairo_matrix_t probe = pen;
  if (cairo_matrix_invert(&probe) != CAIRO_STATUS_SUCCESS) return;
  if (!std::isfinite(style.width) || style.width <= 0) return;
  cairo_t* cr = state_->cr;
  // Must come before the pen matrix, under which the clip extents and the paint's placement would
  // be read in pen space.
  prepare_paint_over_clip();
  add_path(path);
  // cairo transforms points as they are added, so changing the matrix now leaves the path alone
  // and affects width, dashes, caps and joins.
  cairo_set_matrix(cr, &pen);
  cairo_set_line_width(cr, style.width);
  cairo_set_line_cap(cr, style.cap == Cap::Round    ? CAIRO_LINE_CAP_ROUND
                         : style.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                    : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == Join::Round    ? CAIRO_LINE_JOIN_ROUND
                          : style.join == Join::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                      : CAIRO_LINE_JOIN_MITER);
  // Limits below 1 are raised to 1, the smallest ratio a miter can have; one that is not finite
  // becomes 10.
  cairo_set_miter_limit(cr, std::isfinite(style.miter_limit) ? std::max(1.0, style.miter_limit) : 10.0);
  if (style.dash.empty()) {
    cairo_set_dash(cr, nullptr, 0, 0);
  } else {
    // cairo refuses a negative length or an array of zeros with an error status, which check turns
    // into a RasterFailure.
    cairo_set_dash(cr, style.dash.data(), static_cast<int>(style.dash.size()), style.dash_phase);
  }
  if (!draw_through_mask([&] { cairo_stroke(cr); })) {
    state_->apply_operator();
    cairo_stroke(cr);
  }
  // The other draws count on the identity matrix, so it is put back here whichever way the stroke
  // was drawn.
  cairo_identity_matrix(cr);
  cairo_set_dash(cr, nullptr, 0, 0);
  check();
}

namespace {

// The whole-pixel box a coverage mask of `path` spans, with its pixmap of
// zeros: the control points bound the shape, and a pixel more on each
// side. An empty mask for an empty path; none when the box is not finite
// or too large.
struct MaskBox {
  // Null stands for an empty path, which both mask makers answer with an empty CoverageMask.
  std::shared_ptr<Pixmap> pixmap;
  double left = 0;
  double top = 0;
  // Moves the pixmap out, so it is called once, after the coverage has been drawn.
  CoverageMask mask() {
    return CoverageMask{std::move(pixmap), static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
  }
};

std::optional<MaskBox> mask_box(const InterpPath& path) {
  double x0 = INFINITY;
  double y0 = INFINITY;
  double x1 = -INFINITY;
  double y1 = -INFINITY;
  for (const interpret::PathElement& e : path.elements) {
    for (std::size_t p = 0; p < interpret::path_element_points(e.verb); ++p) {
      x0 = std::min(x0, e.points[p].x);
      y0 = std::min(y0, e.points[p].y);
      x1 = std::max(x1, e.points[p].x);
      y1 = std::max(y1, e.points[p].y);
    }
  }
  // Tested before the bounds, which are still infinite here and would otherwise turn an empty path
  // into a failure.
  if (path.elements.empty()) return MaskBox{};
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return std::nullopt;
  MaskBox box;
  // Points from x = 10.2 to 14.7 give left = 10 − 1 = 9 and a right edge of 15 + 1 = 16, so the
  // mask is 7 wide.
  box.left = std::floor(x0) - 1;
  box.top = std::floor(y0) - 1;
  const double w = std::ceil(x1) + 1 - box.left;
  const double h = std::ceil(y1) + 1 - box.top;
  if (!(w <= max_coverage_side) || !(h <= max_coverage_side)) return std::nullopt;
  box.pixmap = std::make_shared<Pixmap>();
  box.pixmap->width = static_cast<std::uint32_t>(w);
  box.pixmap->height = static_cast<std::uint32_t>(h);
  box.pixmap->alpha_only = true;
  box.pixmap->opaque = false;
  // The stride is in bytes and the words hold four each, so a row takes stride / 4 words.
  box.pixmap->words.assign(std::size_t{alpha_stride(box.pixmap->width)} / 4 * box.pixmap->height, 0);
  return box;
}

}  // namespace

// Draws the path's coverage with cairo on a surface of its own, by the nonzero rule and with this
// raster's antialiasing. Clip, band, paint and mask play no part, so the result can be painted at
// several places with paint_coverage.
std::optional<CoverageMask> Raster::coverage_mask(const InterpPath& path) const {
  auto box = mask_box(path);
  if (!box) return std::nullopt;
  if (!box->pixmap) return CoverageMask{};
  Pixmap& pixmap = *box->pixmap;
  const std::uint32_t stride = alpha_stride(pixmap.width);
  // The buffer was sized with alpha_stride; cairo must step through its rows by the same amount.
  if (cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(pixmap.width)) != static_cast<int>(stride)) {
    return std::nullopt;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixmap.words.data()), CAIRO_FORMAT_A8,
                                          static_cast<int>(pixmap.width), static_cast<int>(pixmap.height),
                                          static_cast<int>(stride));
  cairo_t* cr = cairo_create(surface);
  cairo_set_tolerance(cr, 0.1);
  cairo_set_antialias(cr, cairo_get_antialias(state_->cr));
  // The box's corner is a whole pixel, so moving the path by it keeps every edge at the same place
  // within its pixel.
  add_cairo_path(cr, path, -box->left, -box->top);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(cr);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  // Thrown after the context and surface are released, so a failure leaks neither.
  if (status != CAIRO_STATUS_SUCCESS) throw RasterFailure(cairo_status_to_string(status));
  return box->mask();
}

// The FreeType library is opened by the first fill and kept until the filler goes. Each fill
// rewrites the arrays, so one filler serves one call at a time.
struct CoverageFiller::Impl {
  FT_Library library = nullptr;
  // The outline's arrays, kept for the next shape.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  // The element type is taken from FreeType's own declaration, so the array fits the outline
  // whichever integer type the header uses.
  std::vector<std::remove_pointer_t<decltype(FT_Outline::contours)>> contours;
  ~Impl() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

CoverageFiller::CoverageFiller() : impl_(std::make_unique<Impl>()) {}
CoverageFiller::~CoverageFiller() = default;

// Makes the same kind of mask as coverage_mask, but with FreeType's scan converter and always
// antialiased. None when the box is unusable, FreeType fails or the outline has too many points.
std::optional<CoverageMask> CoverageFiller::fill(const InterpPath& path) {
  auto box = mask_box(path);
  if (!box) return std::nullopt;
  if (!box->pixmap) return CoverageMask{};
  Impl& im = *impl_;
  if (im.library == nullptr && FT_Init_FreeType(&im.library) != 0) {
    // Back to null, so that the next call tries again and the destructor has nothing to release.
    im.library = nullptr;
    return std::nullopt;
  }
  // The path as contours (closed by the scan converter, as a fill closes
  // them) in 26.6 fixed point about the box's top left corner; every point
  // lies within the box, so each fits. Curves keep their control points.
  im.points.clear();
  im.tags.clear();
  im.contours.clear();
  // Every coordinate about the corner is positive: rounded by truncation.
  auto fixed = [](double v) { return static_cast<FT_Pos>(v * 64 + 0.5); };
  bool open = false;
  FT_Vector start{};
  std::optional<FT_Vector> closed_start;
  auto point = [&](const interpret::Point& p, char tag) {
    im.points.push_back(FT_Vector{fixed(p.x - box->left), fixed(p.y - box->top)});
    im.tags.push_back(tag);
  };
  // FreeType marks a contour by the index of its last point. Without an open contour nothing is
  // added, so repeated closes and the call after the loop make no empty ones.
  auto end_contour = [&] {
    if (open) im.contours.push_back(static_cast<decltype(im.contours)::value_type>(im.points.size() - 1));
    open = false;
  };
  auto begin_at = [&](const interpret::Point& p) {
    point(p, FT_CURVE_TAG_ON);
    start = im.points.back();
    open = true;
  };
  for (const interpret::PathElement& e : path.elements) {
    switch (e.verb) {
      case interpret::PathVerb::MoveTo:
        end_contour();
        closed_start.reset();
        begin_at(e.points[0]);
        break;
      case interpret::PathVerb::Close:
        if (open) {
          end_contour();
          closed_start = start;
        }
        break;
      default:
        if (!open) {
          // After a close the next segment starts at the closed contour's
          // start; with no current point at all, at its own first point.
          if (closed_start) {
            // A line after a close thus gets a new contour beginning at the old one's start, as
            // cairo would continue it.
            im.points.push_back(*closed_start);
            im.tags.push_back(FT_CURVE_TAG_ON);
            start = *closed_start;
            open = true;
          } else {
            // For a line the same point is then added a second time, a side of no length that
            // covers nothing.
            begin_at(e.points[0]);
          }
        }
        if (e.verb == interpret::PathVerb::LineTo) {
          point(e.points[0], FT_CURVE_TAG_ON);
        } else if (e.verb == interpret::PathVerb::QuadTo) {
          point(e.points[0], FT_CURVE_TAG_CONIC);
          point(e.points[1], FT_CURVE_TAG_ON);
        } else {
          point(e.points[0], FT_CURVE_TAG_CUBIC);
          point(e.points[1], FT_CURVE_TAG_CUBIC);
          point(e.points[2], FT_CURVE_TAG_ON);
        }
        break;
    }
    // Keeps the count below 32767, the most a signed 16-bit field holds. An element adds at most
    // four points, so testing after each one stays well clear of that.
    if (im.points.size() > 32000) return std::nullopt;
  }
  end_contour();
  Pixmap& pixmap = *box->pixmap;
  FT_Outline outline{};
  outline.n_points = static_cast<decltype(outline.n_points)>(im.points.size());
  outline.n_contours = static_cast<decltype(outline.n_contours)>(im.contours.size());
  outline.points = im.points.data();
  outline.tags = im.tags.data();
  outline.contours = im.contours.data();
  // Without the even-odd flag FreeType fills by the nonzero rule, the one coverage_mask uses.
  outline.flags = FT_OUTLINE_NONE;
  // A negative pitch puts the buffer's first row at y = 0, so that y grows
  // downwards as in device space.
  FT_Bitmap target{};
  // The buffer is the zeroed pixmap itself, so pixels the outline misses keep a coverage of 0.
  target.rows = pixmap.height;
  target.width = pixmap.width;
  target.pitch = -static_cast<int>(alpha_stride(pixmap.width));
  target.buffer = reinterpret_cast<unsigned char*>(pixmap.words.data());
  target.num_grays = 256;
  target.pixel_mode = FT_PIXEL_MODE_GRAY;
  FT_Raster_Params params{};
  params.target = &target;
  params.flags = FT_RASTER_FLAG_AA;
  if (FT_Outline_Render(im.library, &outline, &params) != 0) return std::nullopt;
  return box->mask();
}

// Paints the current paint through the coverage, moved by (x, y) whole pixels. False means a mask
// is set, which this method does not combine with, and nothing was drawn; an empty coverage counts
// as done.
bool Raster::paint_coverage(const CoverageMask& mask, std::int32_t x, std::int32_t y) {
  if (state_->mask) return false;
  if (!mask.coverage) return true;
  const Pixmap& coverage = *mask.coverage;
  // Added in 64 bits, since the sum of two 32-bit positions may not fit in 32.
  const std::int64_t left = std::int64_t{x} + mask.x;
  const std::int64_t top = std::int64_t{y} + mask.y;
  // Where the clip covers pixels wholly. Inside a layer cairo draws on the group's surface instead
  // of this one, and a layer's entry is pushed without an interior of its own.
  const PixelBox inside = clip_interior();
  if (state_->solid && state_->compose == Compose::SourceOver && state_->blend == InterpBlendMode::Normal &&
      left >= inside.x0 && top >= inside.y0 && left + coverage.width <= inside.x1 &&
      top + coverage.height <= inside.y1) {
    // A solid colour over the surface itself, where the clip covers every
    // pixel: composited straight on its pixels, source over through the
    // coverage, as the rasteriser's own mask paint does.
    State& st = *state_;
    // A view of the surface's own memory, so it is made once and always shows the current pixels.
    if (st.surface_image == nullptr) {
      unsigned char* data = cairo_image_surface_get_data(st.surface);
      if (data != nullptr) {
        st.surface_image = pixman_image_create_bits(PIXMAN_a8r8g8b8, static_cast<int>(width_),
                                                    static_cast<int>(band_.count),
                                                    reinterpret_cast<std::uint32_t*>(data),
                                                    cairo_image_surface_get_stride(st.surface));
      }
    }
    if (st.solid_image == nullptr || st.solid_image_pixel != *st.solid) {
      if (st.solid_image != nullptr) pixman_image_unref(st.solid_image);
      const std::uint32_t p = *st.solid;
      // Times 257 spreads 8 bits evenly over 16: 0xAB becomes 0xABAB and 255 becomes 65535. The
      // pixel is already premultiplied, as the compositor expects.
      auto wide = [&](int shift) { return static_cast<std::uint16_t>(((p >> shift) & 0xFFu) * 257u); };
      const pixman_color_t colour{wide(16), wide(8), wide(0), wide(24)};
      st.solid_image = pixman_image_create_solid_fill(&colour);
      st.solid_image_pixel = p;
    }
    pixman_image_t* cover = pixman_image_create_bits(
        PIXMAN_a8, static_cast<int>(coverage.width), static_cast<int>(coverage.height),
        const_cast<std::uint32_t*>(coverage.words.data()), static_cast<int>(alpha_stride(coverage.width)));
    if (st.surface_image != nullptr && st.solid_image != nullptr && cover != nullptr) {
      // cairo must finish its pending drawing before its pixels are written from outside, and be
      // told afterwards which of them changed.
      cairo_surface_flush(st.surface);
      pixman_image_composite32(PIXMAN_OP_OVER, st.solid_image, cover, st.surface_image, 0, 0, 0, 0,
                               static_cast<std::int32_t>(left), static_cast<std::int32_t>(top - band_.first),
                               static_cast<std::int32_t>(coverage.width), static_cast<std::int32_t>(coverage.height));
      pixman_image_unref(cover);
      // Takes the canvas's row, because cairo adds the surface's offset itself; the compositor
      // knows nothing of the offset and got top − band_.first.
      cairo_surface_mark_dirty_rectangle(st.surface, static_cast<int>(left), static_cast<int>(top),
                                         static_cast<int>(coverage.width), static_cast<int>(coverage.height));
      return true;
    }
    // One of the images could not be made, so the draw goes on through cairo below.
    if (cover != nullptr) pixman_image_unref(cover);
  }
  cairo_t* cr = state_->cr;
  // The general way, for any paint, operator and clip; the mask's rectangle limits how much of a
  // pixmap paint is sampled.
  prepare_paint({static_cast<double>(left), static_cast<double>(top), static_cast<double>(left + coverage.width),
                 static_cast<double>(top + coverage.height)});
  cairo_surface_t* surface = pixmap_surface(mask.coverage);
  state_->apply_operator();
  cairo_mask_surface(cr, surface, static_cast<double>(x) + mask.x, static_cast<double>(y) + mask.y);
  cairo_surface_destroy(surface);
  check();
  return true;
}

void Raster::paint_all() {
  prepare_paint_over_clip();
  state_->apply_operator();
  cairo_paint(state_->cr);
  check();
}

namespace {

// The box of a path that is one rectangle with sides along the axes.
std::optional<interpret::Rect> axis_rectangle(const InterpPath& path) {
  const auto& e = path.elements;
  std::size_t n = e.size();
  // A final close is optional, because filling closes the shape anyway.
  if (n > 0 && e[n - 1].verb == interpret::PathVerb::Close) --n;
  // Four corners, or five points when the last returns to the first.
  if (n < 4 || n > 5 || e[0].verb != interpret::PathVerb::MoveTo) return std::nullopt;
  std::array<interpret::Point, 5> p{};
  for (std::size_t k = 0; k < n; ++k) {
    if (k > 0 && e[k].verb != interpret::PathVerb::LineTo) return std::nullopt;
    p[k] = e[k].points[0];
    if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y)) return std::nullopt;
  }
  if (n == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) return std::nullopt;
  // Sides alternate between vertical and horizontal, starting with either.
  const bool first_vertical = p[0].x == p[1].x;
  // For (0,0), (10,0), (10,5), (0,5) the first side is horizontal, so the sides must in turn keep
  // y, x, y and x. Any slanted side ends the search, and p[0] and p[2] are then opposite corners.
  for (std::size_t k = 0; k < 4; ++k) {
    const interpret::Point& a = p[k];
    const interpret::Point& b = p[(k + 1) % 4];
    const bool vertical = (k % 2 == 0) == first_vertical;
    if (vertical ? a.x != b.x : a.y != b.y) return std::nullopt;
  }
  return interpret::Rect{std::min(p[0].x, p[2].x), std::min(p[0].y, p[2].y), std::max(p[0].x, p[2].x),
                         std::max(p[0].y, p[2].y)};
}

}  // namespace

// The top entry is enough for nested clips, as push_clip keeps each interior within the one before
// it. Without entries it is the whole band.
Raster::PixelBox Raster::clip_interior() const {
  if (stack_.empty()) return {0, band_.first, width_, std::int64_t{band_.first} + band_.count};
  return stack_.back().interior;
}

// Intersects the clip with the path until the matching pop_clip, and records which whole pixels
// the new clip is known to cover fully.
void Raster::push_clip(const InterpPath& path, FillRule rule) {
  cairo_t* cr = state_->cr;
  cairo_save(cr);
  add_path(path);
  cairo_set_fill_rule(cr, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  PixelBox interior;
  // Only an axis-aligned rectangle gets an interior; another shape may cut any pixel in part, so
  // draws inside it go through cairo.
  if (const auto box = axis_rectangle(path)) {
    const PixelBox outer = clip_interior();
    auto inward = [](double v, bool up, std::int64_t lo, std::int64_t hi) {
      // Edges round inwards, leaving out partly covered pixels: a side from 10.3 to 20.8 covers 11
      // to 20. Clamping happens before the conversion, so a huge coordinate cannot overflow the
      // integer.
      const double whole = up ? std::ceil(v) : std::floor(v);
      return static_cast<std::int64_t>(std::clamp(whole, static_cast<double>(lo), static_cast<double>(hi)));
    };
    interior.x0 = inward(box->x0, true, outer.x0, outer.x1);
    interior.y0 = inward(box->y0, true, outer.y0, outer.y1);
    // A rectangle from 10.3 to 10.8 would end at 10 but start at 11; the maximum makes it empty
    // instead of negative.
    interior.x1 = std::max(interior.x0, inward(box->x1, false, outer.x0, outer.x1));
    interior.y1 = std::max(interior.y0, inward(box->y1, false, outer.y0, outer.y1));
  }
  stack_.push_back({Entry::Clip, InterpBlendMode::Normal, 1, nullptr, false, {}, false, false, interior});
  check();
}

void Raster::pop_clip() {
  // A pop that does not match the top entry does nothing, so it cannot take apart a layer opened
  // inside the clip.
  if (stack_.empty() || stack_.back().kind != Entry::Clip) return;
  stack_.pop_back();
  // This brings back all that cairo saved at the push, the source, operator and antialiasing as
  // well as the clip.
  cairo_restore(state_->cr);
  check();
}

// Starts a group that collects later draws until pop_layer composites them with the mode, opacity
// and mask. An entry is pushed even when the ledger refuses the surface and false is returned, so
// every call needs its pop_layer.
bool Raster::push_layer(InterpBlendMode mode, float opacity, std::shared_ptr<const Pixmap> mask,
                        const std::optional<interpret::Rect>& bound) {
  if (mask && (mask->width != width_ || mask->height != band_.count)) mask = nullptr;
  // The mask may be alpha-only or have full words, and its buffer must hold all the band's rows in
  // whichever layout it has. One that does not fit is dropped.
  if (mask &&
      mask->words.size() * 4 < std::size_t{mask->alpha_only ? alpha_stride(width_) : width_ * 4} * band_.count) {
    mask = nullptr;
  }
  cairo_t* cr = state_->cr;
  const bool bounded = bound && std::isfinite(bound->x0) && std::isfinite(bound->y0) && std::isfinite(bound->x1) &&
                       std::isfinite(bound->y1);
  if (bounded) {
    // The surface is made over the clip, here cut to the bound.
    const double x0 = std::clamp(std::floor(bound->x0), -1.0, static_cast<double>(width_) + 1);
    // The limits reach one pixel past the canvas and the band, which keeps huge bounds within
    // cairo's range. On a canvas 1000 wide, a bound from 5000 to 6000 becomes 1001 to 1001, an
    // empty clip.
    const double top = static_cast<double>(band_.first) - 1;
    const double bottom = static_cast<double>(band_.first) + band_.count + 1;
    const double y0 = std::clamp(std::floor(bound->y0), top, bottom);
    const double x1 = std::clamp(std::ceil(bound->x1), x0, static_cast<double>(width_) + 1);
    const double y1 = std::clamp(std::ceil(bound->y1), y0, bottom);
    // This extra save is paired through entry.bounded with an extra restore in pop_layer.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
    cairo_clip(cr);
  }
  // An opacity that is not finite counts as fully opaque.
  StackEntry entry{Entry::Layer, mode, std::isfinite(opacity) ? std::clamp(opacity, 0.0F, 1.0F) : 1.0F,
                   std::move(mask), bounded, {}, false};
  if (offscreen_) {
    // Asked after the bound has cut the clip, so the ledger is charged for the smaller surface.
    entry.hold = offscreen_->hold(surface_bytes(4));
    entry.refused = !entry.hold;
  }
  if (entry.refused) {
    // Nothing drawn inside reaches the canvas.
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, 0, 0, 0, 0);
    cairo_clip(cr);
  } else {
    cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
  }
  // Read before the entry is moved onto the stack.
  const bool refused = entry.refused;
  stack_.push_back(std::move(entry));
  check();
  return !refused;
}

// With a clip from 10.2 to 50.5 across and 0 to 20 down, the sides are 51 − 10 = 41 and 20, so an
// alpha surface counts 820 bytes and a colour one 3280.
std::uint64_t Raster::surface_bytes(std::uint32_t bytes_per_pixel) const {
  // A group's surface covers the whole pixels of the clip's extents
  // within the canvas.
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  cairo_clip_extents(state_->cr, &x0, &y0, &x1, &y1);
  auto side = [](double a, double b, double first, double limit) -> std::uint64_t {
    const double lo = std::clamp(std::floor(a), first, limit);
    // Clamped from `lo` upwards, so a clip outside the band gives 0 and not a negative side.
    const double hi = std::clamp(std::ceil(b), lo, limit);
    return static_cast<std::uint64_t>(hi - lo);
  };
  return side(x0, x1, 0, width_) *
         side(y0, y1, band_.first, static_cast<double>(band_.first) + band_.count) * bytes_per_pixel;
}

// A layer whose alpha is taken away from what lies beneath when it is popped; its colours do not
// matter. push_layer always leaves an entry on top, refused or not, so back() is the new one.
void Raster::push_erasing_layer(const std::optional<interpret::Rect>& bound) {
  push_layer(InterpBlendMode::Normal, 1, nullptr, bound);
  stack_.back().erasing = true;
}

void Raster::pop_layer() {
  if (stack_.empty() || stack_.back().kind != Entry::Layer) return;
  // Moved out whole, so the ledger's hold lasts until the group has been composited and released.
  StackEntry entry = std::move(stack_.back());
  stack_.pop_back();
  cairo_t* cr = state_->cr;
  if (entry.refused) {
    // Undone in reverse order: the empty clip first, then the bound's clip.
    cairo_restore(cr);
    if (entry.bounded) cairo_restore(cr);
    check();
    return;
  }
  cairo_pattern_t* group = cairo_pop_group(cr);
  cairo_save(cr);
  // The group, like the mask, is placed in canvas coordinates.
  cairo_identity_matrix(cr);
  cairo_set_source(cr, group);
  cairo_set_operator(cr, entry.erasing ? CAIRO_OPERATOR_DEST_OUT : blend_operator(entry.mode));
  if (entry.mask) {
    cairo_surface_t* mask = pixmap_surface(entry.mask);
    if (entry.opacity < 1) {
      // The mask times the opacity, on an alpha surface of its own; left
      // out with the layer when the ledger refuses it.
      OffscreenLedger::Hold scaled_hold;
      if (offscreen_) scaled_hold = offscreen_->hold(surface_bytes(1));
      if (!offscreen_ || scaled_hold) {
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_source_surface(cr, mask, 0, band_.first);
        cairo_paint_with_alpha(cr, entry.opacity);
        cairo_pattern_t* scaled = cairo_pop_group(cr);
        cairo_set_source(cr, group);
        cairo_mask(cr, scaled);
        cairo_pattern_destroy(scaled);
      }
    } else {
      // At full opacity the mask is used as it is, without a surface in between.
      cairo_mask_surface(cr, mask, 0, band_.first);
    }
    cairo_surface_destroy(mask);
  } else if (entry.opacity < 1) {
    cairo_paint_with_alpha(cr, entry.opacity);
  } else {
    cairo_paint(cr);
  }
  cairo_restore(cr);
  cairo_pattern_destroy(group);
  // The bound's clip goes only now, so that compositing stays within it too.
  if (entry.bounded) cairo_restore(cr);
  check();
}

// Closes whatever is open, innermost first. Layers are composited, not thrown away, so their
// content still reaches the canvas.
void Raster::unwind() {
  while (!stack_.empty()) {
    if (stack_.back().kind == Entry::Clip) {
      pop_clip();
    } else {
      pop_layer();
    }
  }
}

interpret::Rect Raster::clip_extents() const {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  cairo_clip_extents(state_->cr, &x0, &y0, &x1, &y1);
  return {x0, y0, x1, y1};
}

// Copies the band as RGBA bytes, still premultiplied. The buffer must have exactly the band's
// size.
void Raster::read_rgba(std::span<std::uint8_t> rgba) const {
  const std::uint32_t rows = band_.count;
  if (rgba.size() != std::size_t{width_} * rows * 4) throw RasterFailure("raster buffer of the wrong length");
  const std::size_t row_bytes = std::size_t{width_} * 4;
  for (std::uint32_t y = 0; y < rows; ++y) read_rgba_row(y, rgba.subspan(y * row_bytes, row_bytes));
}

// `y` counts from the band's first row, not the canvas's.
void Raster::read_rgba_row(std::uint32_t y, std::span<std::uint8_t> rgba) const {
  if (y >= band_.count || rgba.size() != std::size_t{width_} * 4) {
    throw RasterFailure("raster buffer of the wrong length");
  }
  // Draws inside an open layer are still in its group, not on this surface. An open clip stops the
  // reading as well.
  if (!stack_.empty()) throw RasterFailure("a layer is still open");
  cairo_surface_flush(state_->surface);
  const unsigned char* data = cairo_image_surface_get_data(state_->surface);
  const int stride = cairo_image_surface_get_stride(state_->surface);
  const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
  std::uint8_t* out = rgba.data();
  for (std::uint32_t x = 0; x < width_; ++x) {
    std::uint32_t word = 0;
    std::memcpy(&word, row + std::size_t{x} * 4, 4);
    // The word 0x80402010 is written as the bytes 40, 20, 10, 80, whatever the machine's byte
    // order.
    out[x * 4] = static_cast<std::uint8_t>(word >> 16);
    out[x * 4 + 1] = static_cast<std::uint8_t>(word >> 8);
    out[x * 4 + 2] = static_cast<std::uint8_t>(word);
    out[x * 4 + 3] = static_cast<std::uint8_t>(word >> 24);
  }
}

// Delivers the band as RGBA bytes over the colour `under`, if given. When `rgba` is the buffer the
// surface was made on, the pixels are converted where they lie and no longer have cairo's layout,
// so nothing may be drawn or read through the raster afterwards.
void Raster::finish_rgba(std::span<std::uint8_t> rgba, const std::optional<std::array<float, 4>>& under) {
  const std::uint32_t rows = band_.count;
  if (rgba.size() != std::size_t{width_} * rows * 4) throw RasterFailure("raster buffer of the wrong length");
  if (!stack_.empty()) throw RasterFailure("a layer is still open");
  cairo_surface_flush(state_->surface);
  const bool in_place = target_ != nullptr && rgba.data() == target_;
  std::optional<std::uint32_t> background;
  if (under) background = premultiplied_pixel(colour_levels((*under)[0], (*under)[1], (*under)[2], (*under)[3]));
  // Destination over: each pixel keeps itself and takes the background
  // in the part its alpha leaves.
  const auto beneath = [&](std::uint32_t word) {
    // Over white, 0x80800000 leaves 127 parts: white becomes 0x7F7F7F7F and the sum is 0xFFFF7F7F.
    // Opaque and untouched pixels skip the arithmetic. Called only when there is a background.
    const std::uint32_t a = word >> 24;
    if (a == 0xFF) return word;
    if (word == 0) return *background;
    return add_bytes(multiply_bytes(*background, 0xFFu - a), word);
  };
  if (!in_place) {
    if (background) {
      // The background goes into the surface itself, which read_rgba then copies out.
      unsigned char* data = cairo_image_surface_get_data(state_->surface);
      const int stride = cairo_image_surface_get_stride(state_->surface);
      for (std::uint32_t y = 0; y < rows; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (std::uint32_t x = 0; x < width_; ++x) row[x] = beneath(row[x]);
      }
      cairo_surface_mark_dirty(state_->surface);
    }
    read_rgba(rgba);
    return;
  }
  // Each native word (alpha, red, green, blue from the high byte down)
  // rewritten as the bytes red, green, blue, alpha.
  const auto as_rgba = [](std::uint32_t word) {
    // On little-endian machines red and blue change places, 0x80402010 to 0x80102040; otherwise
    // the word turns left by a byte.
    if constexpr (std::endian::native == std::endian::little) {
      return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
    } else {
      return (word << 8) | (word >> 24);
    }
  };
  const std::size_t n = std::size_t{width_} * rows;
  // The surface was made on this buffer: its words are aligned.
  auto* words = reinterpret_cast<std::uint32_t*>(rgba.data());
  if (!background) {
    for (std::size_t k = 0; k < n; ++k) words[k] = as_rgba(words[k]);
    return;
  }
  const std::uint32_t paper = *background;
  const std::uint32_t paper_rgba = as_rgba(paper);
  // The same result as `beneath`, with the change of byte order folded in, so each word is written
  // once.
  const auto one = [&](std::uint32_t word) {
    if (word == 0) return paper_rgba;
    if ((word >> 24) == 0xFF) return as_rgba(word);
    return as_rgba(add_bytes(multiply_bytes(paper, 0xFFu - (word >> 24)), word));
  };
  // Most of a page is either untouched or opaque: four pixels at a time.
  std::size_t k = 0;
#if defined(__SSE2__)
  // The masks and shifts below are the little-endian form of as_rgba.
  if constexpr (std::endian::native == std::endian::little) {
    const __m128i paper4 = _mm_set1_epi32(static_cast<int>(paper_rgba));
    const __m128i opaque = _mm_set1_epi32(0xFF);
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i alpha_green = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    for (; k + 4 <= n; k += 4) {
      auto* at = reinterpret_cast<__m128i*>(words + k);
      // Sixteen untouched pixels at once: the most common run of a page.
      if (k % 16 == 0 && k + 16 <= n) {
        // The combined value is zero only if all sixteen pixels are. It is tried at multiples of
        // 16, so a mixed stretch pays for the test once in four steps.
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                         _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF) {
          for (int j = 0; j < 4; ++j) _mm_storeu_si128(at + j, paper4);
          // The loop's own step adds the other 4 of the 16.
          k += 12;
          continue;
        }
      }
      const __m128i v = _mm_loadu_si128(at);
      // A mask of 0xFFFF means that all sixteen bytes compared equal, so all four pixels are
      // untouched.
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, _mm_setzero_si128())) == 0xFFFF) {
        _mm_storeu_si128(at, paper4);
      } else if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(v, 24), opaque)) == 0xFFFF) {
        // as_rgba for four pixels: alpha and green stay, red moves down by 16 bits and blue up.
        const __m128i swapped = _mm_or_si128(
            _mm_and_si128(v, alpha_green),
            _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, 16), low), _mm_slli_epi32(_mm_and_si128(v, low), 16)));
        _mm_storeu_si128(at, swapped);
      } else {
        for (std::size_t j = 0; j < 4; ++j) words[k + j] = one(words[k + j]);
      }
    }
  }
#endif
  // Does the bulk of the work where the SSE2 loop is not built; after that loop fewer than four
  // pixels remain.
  for (; k + 4 <= n; k += 4) {
    std::uint32_t* w = words + k;
    // ORed words are zero only if each is zero; ANDed alphas are 0xFF only if each is 0xFF.
    if ((w[0] | w[1] | w[2] | w[3]) == 0) {
      w[0] = w[1] = w[2] = w[3] = paper_rgba;
    } else if (((w[0] & w[1] & w[2] & w[3]) >> 24) == 0xFF) {
      for (int j = 0; j < 4; ++j) w[j] = as_rgba(w[j]);
    } else {
      for (int j = 0; j < 4; ++j) w[j] = one(w[j]);
    }
  }
  for (; k < n; ++k) words[k] = one(words[k]);
}

// Copies the band's words as they are, premultiplied and in native order, so the result can serve
// as a paint for set_pixmap. Its height is the band's, and the raster can go on drawing.
Pixmap Raster::read_pixmap() const {
  if (!stack_.empty()) throw RasterFailure("a layer is still open");
  cairo_surface_flush(state_->surface);
  const unsigned char* data = cairo_image_surface_get_data(state_->surface);
  const int stride = cairo_image_surface_get_stride(state_->surface);
  Pixmap out;
  out.width = width_;
  out.height = band_.count;
  out.opaque = false;
  out.words.resize(std::size_t{width_} * band_.count);
  for (std::uint32_t y = 0; y < band_.count; ++y) {
    // Rows are found by cairo's stride but packed by width in the copy, as pixmap_pattern
    // requires.
    std::memcpy(out.words.data() + std::size_t{y} * width_, data + static_cast<std::ptrdiff_t>(y) * stride,
                std::size_t{width_} * 4);
  }
  return out;
}

}  // namespace tovrin::raster
