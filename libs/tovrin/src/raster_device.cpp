/*
 * Turns the drawing calls of an interpreted page into operations on a raster. Most draws share one
 * path: move the shape to device space, drop it when its box misses the canvas, offer it to the
 * knockout rules, open a layer if a soft mask is set, choose the paint, draw, and close that
 * layer. The steps share the current graphics state, the knockout stacks, the pass mode and the
 * run's flags, so their order matters. Group pushes and pops must pair up, since the pop reads
 * back what the push recorded. Content that cannot be drawn is flagged as left out, and the page
 * goes on without it.
 */
#include "raster_device.hpp"

#include "pixels.hpp"
#include "type3.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/color.hpp"
#include "tovrin-interpret/ext_gstate.hpp"
#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/icc.hpp"
#include "tovrin-interpret/pattern.hpp"
#include "tovrin-interpret/settings.hpp"
#include "tovrin-interpret/shading.hpp"

#include <algorithm>
#include <cmath>

namespace tovrin {

using interpret::FillRule;
using interpret::InterpPaint;
using interpret::InterpPath;
using interpret::Matrix;
using interpret::Point;
using interpret::Rect;

namespace {

// The larger of the lengths of the images of (1, 0) and (0, 1).
double largest_column(const Matrix& m) {
  // Stands in for the scale of the matrix when stroke widths are turned into pixels. With a = 3, b
  // = 4, c = 0, d = 2 the lengths are 5 and 2, so the result is 5 and bounds built on it err on
  // the wide side.
  return std::max(std::hypot(m.a, m.b), std::hypot(m.c, m.d));
}

// Callers test this before transforming a path, because one NaN or infinite entry would spread
// into the points and then into every box made from them.
bool finite(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// Whether a draw of `path` under `m`, grown by `outset` user units, may
// touch a canvas of width × height; non-finite values never hide a draw.
bool path_may_be_visible(const InterpPath& path, const Matrix& m, double outset, double width, double height) {
  auto box = interpret::path_control_bounds(path);
  if (!box) return false;
  // The half unit is added in user space and so is scaled by the matrix; the 2 pixels added
  // further down are not. Together they keep flat or hairline shapes, whose box has no area, from
  // being dropped.
  const double grow = outset + 0.5;
  Rect grown{box->x0 - grow, box->y0 - grow, box->x1 + grow, box->y1 + grow};
  Rect device = interpret::transform_rect(grown, m);
  device = {device.x0 - 2, device.y0 - 2, device.x1 + 2, device.y1 + 2};
  // A NaN edge would fail every comparison in the final test and hide the draw, so such a box
  // counts as visible.
  if (!std::isfinite(device.x0) || !std::isfinite(device.y0) || !std::isfinite(device.x1) ||
      !std::isfinite(device.y1)) {
    return true;
  }
  return device.x1 > 0 && device.y1 > 0 && device.x0 < width && device.y0 < height;
}

// The image's quadrilateral (its corners `m` applied to (0, 0)–(w, h))
// grown by half a pixel each way: its sum with the pixel square. Filled
// without antialiasing it covers every pixel the image touches at all, so
// image edges stay sharp and abutting images leave no seam. The square is
// a hair smaller than the pixel, so an edge lying on a pixel boundary does
// not take the pixel beyond it.
InterpPath touched_pixels_area(double w, double h, const Matrix& m) {
  std::vector<interpret::Point> points;
  // Four corners with four offsets each give 16 points, and the convex hull of these is the grown
  // shape, since both the quadrilateral and the square are convex.
  points.reserve(16);
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
    const interpret::Point p = m.apply({x, y});
    // The value is 0.49609375. An edge at x = 10 grows to 10.49609375 and stops just short of the
    // centre of the next pixel at 10.5.
    constexpr double half = 0.5 - 1.0 / 256;
    for (const double dx : {-half, half}) {
      for (const double dy : {-half, half}) points.push_back({p.x + dx, p.y + dy});
    }
  }
  // Convex hull by the monotone chain.
  std::sort(points.begin(), points.end(),
            [](const interpret::Point& a, const interpret::Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  // Positive when o, a, b turn one way, negative for the other way, and zero when they lie on one
  // line. Popping on <= 0 therefore also removes duplicate and collinear points.
  auto cross = [](const interpret::Point& o, const interpret::Point& a, const interpret::Point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // Twice the number of points leaves room for both chains, so writing hull[k++] stays inside the
  // vector.
  std::vector<interpret::Point> hull(points.size() * 2);
  std::size_t k = 0;
  for (const interpret::Point& p : points) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], p) <= 0) --k;
    hull[k++] = p;
  }
  // Walks back from the second-last point, as the last one already ends the first chain. The bound
  // `lower` keeps this pass from popping points that belong to the first chain.
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The second chain ends on the point the first one started with, so the repeated last entry is
  // dropped; close() joins the ends instead.
  hull.resize(k > 1 ? k - 1 : k);
  InterpPath area;
  for (std::size_t i = 0; i < hull.size(); ++i) {
    if (i == 0) {
      area.move_to(hull[i]);
    } else {
      area.line_to(hull[i]);
    }
  }
  area.close();
  return area;
}

raster::Cap cap_of(interpret::LineCap cap) {
  switch (cap) {
    case interpret::LineCap::Butt: return raster::Cap::Butt;
    case interpret::LineCap::Round: return raster::Cap::Round;
    case interpret::LineCap::ProjectingSquare: return raster::Cap::Square;
  }
  // Reached only with a value outside the enumerators, which then draws with the plainest cap.
  return raster::Cap::Butt;
}

raster::Join join_of(interpret::LineJoin join) {
  switch (join) {
    case interpret::LineJoin::Miter: return raster::Join::Miter;
    case interpret::LineJoin::Round: return raster::Join::Round;
    case interpret::LineJoin::Bevel: return raster::Join::Bevel;
  }
  return raster::Join::Miter;
}

// The sum of the control-polygon lengths of a path's segments, and its
// count of moves and closes.
std::pair<double, double> path_length_and_starts(const InterpPath& path) {
  // Sums in path units, untransformed, because usable_dash compares the length with dash lengths
  // in the same units.
  double length = 0;
  double starts = 0;
  Point current{};
  Point start{};
  for (const auto& e : path.elements) {
    switch (e.verb) {
      case interpret::PathVerb::MoveTo:
        current = start = e.points[0];
        starts += 1;
        break;
      case interpret::PathVerb::LineTo:
        length += std::hypot(e.points[0].x - current.x, e.points[0].y - current.y);
        current = e.points[0];
        break;
      case interpret::PathVerb::QuadTo:
      // A curve is never longer than its control polygon, so the sum is an upper bound and the
      // dash estimate errs on the high side.
      case interpret::PathVerb::CubicTo: {
        const std::size_t n = interpret::path_element_points(e.verb);
        for (std::size_t k = 0; k < n; ++k) {
          length += std::hypot(e.points[k].x - current.x, e.points[k].y - current.y);
          current = e.points[k];
        }
        break;
      }
      case interpret::PathVerb::Close:
        // Closing adds the edge back to the start, and later segments continue from there. A
        // closed 10 × 10 square gives length 40 and 2 starts, one for the move and one for the
        // close.
        length += std::hypot(start.x - current.x, start.y - current.y);
        current = start;
        starts += 1;
        break;
    }
  }
  return {length, starts};
}

// The pixmap with every premultiplied channel times `opacity`.
std::shared_ptr<const raster::Pixmap> scaled_pixmap(const raster::Pixmap& pixmap, float opacity) {
  // Works on a copy, as the source is const and may be a pattern cell that is used again at
  // another opacity.
  auto out = std::make_shared<raster::Pixmap>(pixmap);
  out->opaque = false;
  // The factor runs from 0 to 256, so opacity 1 leaves each channel exactly as it was. Opacity 0.5
  // gives 128, and a channel of 255 becomes 255 * 128 >> 8 = 127.
  const std::uint32_t k = static_cast<std::uint32_t>(std::lround(std::clamp(opacity, 0.0F, 1.0F) * 256));
  for (std::uint32_t& word : out->words) {
    std::uint32_t scaled = 0;
    // Each byte is scaled on its own and rounded down; the largest product, 255 * 256, fits easily
    // in 32 bits. Since all four channels use the same factor, no colour channel can end up above
    // its alpha.
    for (int shift = 0; shift < 32; shift += 8) scaled |= (((word >> shift) & 0xFF) * k >> 8) << shift;
    word = scaled;
  }
  return out;
}

}  // namespace

// The dash array when it is usable and bounded, else empty (solid).
std::vector<double> usable_dash(const InterpPath& path, const interpret::StrokeProperties& stroke) {
  std::vector<double> dash;
  if (stroke.dash.empty()) return dash;
  double sum = 0;
  for (float v : stroke.dash) {
    // One negative or non-finite entry discards the whole array, and the stroke is drawn solid.
    if (!std::isfinite(v) || v < 0) return {};
    sum += v;
  }
  // An odd array swaps dashes and gaps on each repeat, so its true period is twice as long. The
  // array [3] means 3 on, 3 off: count 2 and sum 6.
  const std::size_t count = stroke.dash.size() % 2 == 1 ? stroke.dash.size() * 2 : stroke.dash.size();
  if (stroke.dash.size() % 2 == 1) sum *= 2;
  // An all-zero array would never advance along the path, and it would make the division below
  // meaningless.
  if (!(sum > 0) || !std::isfinite(sum)) return {};
  const auto [length, starts] = path_length_and_starts(path);
  // Estimates the number of dash pieces from above: one period for each start plus the periods
  // that fit the length. A single line of length 600 with the array [3] gives (1 + 600 / 6) * 2 =
  // 202.
  const double estimate = (starts + length / sum) * static_cast<double>(count);
  // Past this bound the stroke turns solid, which keeps a tiny dash on a very long path from
  // producing unbounded work.
  if (!std::isfinite(estimate) || estimate > 250000) return {};
  // The entries are returned as given, so an odd array is not doubled here.
  for (float v : stroke.dash) dash.push_back(v);
  return dash;
}

// The stroke width after the minimum and maximum device widths.
double adjusted_stroke_width(double width, double scale, bool text, bool keep_thin, double canvas_sum) {
  // Zero, negative and NaN widths all fail the comparison and become 0.01, so the later steps work
  // with a positive number.
  double w = width > 0.01 ? width : 0.01;
  const double minimum = text ? 0.25 : 1.0;
  // Widens a line that would be thinner than the minimum on the device. With scale 2, a width of
  // 0.2 covers 0.4 pixels and is raised to 0.5, which is one pixel; for text the minimum is a
  // quarter of a pixel.
  if (!keep_thin && w * scale < minimum && scale > 0) w = minimum / scale;
  // Caps the device width at four times canvas width plus height: on a 100 × 100 canvas that is
  // 800 pixels. The lower limit on the scale keeps the division from overflowing when the matrix
  // is almost degenerate.
  if (scale > std::ldexp(1.0, -150) && std::isfinite(scale) && w * scale > 4 * canvas_sum) {
    w = 4 * canvas_sum / scale;
  }
  return w;
}

// `run` must not be null, because note_left_out and set_paint write to it without a test.
RasterDevice::RasterDevice(raster::Raster& raster, GlyphOutlineCache& glyphs,
                           RecolourSettings recolour, bool skip_tiny_images,
                           std::shared_ptr<interpret::RunLimits> run)
    : raster_(raster),
      glyphs_(glyphs),
      recolour_(recolour),
      skip_tiny_images_(skip_tiny_images),
      run_(std::move(run)) {}

RasterDevice::~RasterDevice() {
  // The ledger is shared and may outlive this device, while its callback holds `this`, so the
  // entry has to go before the members do.
  if (offscreen_) offscreen_->remove_cache(this);
}

// Leaves the old ledger before joining the new one, so that only one ledger at a time can call
// back into this device. Passing null just detaches it, and offscreen_ledger will pick another on
// its next call.
void RasterDevice::set_offscreen(std::shared_ptr<OffscreenLedger> ledger) {
  if (offscreen_) offscreen_->remove_cache(this);
  offscreen_ = std::move(ledger);
  // Under pressure the cells this device keeps are given up first.
  if (offscreen_) offscreen_->add_cache(this, [this] { pattern_cells_.clear(); });
}

// Picks the ledger on first use. It prefers the one of the soft masks, so that masks and pattern
// cells count against the same budget, and makes one sized to the canvas when there are no soft
// masks.
const std::shared_ptr<OffscreenLedger>& RasterDevice::offscreen_ledger() {
  if (!offscreen_) {
    set_offscreen(soft_masks_ != nullptr
                      ? soft_masks_->ledger()
                      : OffscreenLedger::make(
                            OffscreenLedger::default_ceiling,
                            OffscreenLedger::pixel_allowance(raster_.width(), raster_.height()),
                            run_));
  }
  return offscreen_;
}

// Marks both this device and the shared run as incomplete. It does not stop anything: each caller
// decides whether to return or carry on.
void RasterDevice::note_left_out() {
  left_out_ = true;
  run_->limit_flag = true;
}

namespace {

void fill_whole(raster::Raster& raster, raster::Compose compose, const std::array<float, 4>& rgba) {
  raster.set_compose(compose);
  raster.set_blend(interpret::InterpBlendMode::Normal);
  raster.set_solid(rgba[0], rgba[1], rgba[2], rgba[3]);
  InterpPath all =
      interpret::rect_to_path(Rect{0, 0, static_cast<double>(raster.width()), static_cast<double>(raster.height())});
  raster.fill(all, FillRule::NonZero);
  // Only the compose rule is put back. The blend mode and the solid colour stay as set here, and
  // later draws choose theirs through apply_state_blend and set_paint.
  raster.set_compose(raster::Compose::SourceOver);
}

}  // namespace

void RasterDevice::paint_background(const std::array<float, 4>& rgba) {
  fill_whole(raster_, raster::Compose::SourceOver, rgba);
}

void RasterDevice::push_clip(const InterpPath& path, FillRule rule) { raster_.push_clip(path, rule); }
void RasterDevice::pop_clip() { raster_.pop_clip(); }

// Ends in one of four ways, which pop_transparency_group must undo exactly. A suppressed group
// only raises the counter, a straight group adds to the two straight stacks, and an erasing or
// ordinary group adds to those and to layer_kinds, with a raster layer behind it.
void RasterDevice::push_transparency_group(float opacity, const interpret::InterpSoftMask* mask,
                                           interpret::InterpBlendMode blend) {
  // While a footprint is erased, groups are only counted: what they draw
  // erases straight from the knockout layer.
  if (knockout_.suppress) {
    ++knockout_.suppress_counter;
    return;
  }
  const std::optional<Rect> bound = fill_and_stroke_bound();
  // A path filled and stroked inside a knockout layer gets no layer of its
  // own: both draws knock out, with the path's blend mode.
  const bool straight = bound && knockout_.top_is_knockout();
  // An empty entry means the group has a layer of its own. A straight group stores its blend mode
  // even when that is Normal, since the pop looks only at whether a value is present.
  knockout_.straight_groups.push_back(straight ? std::optional(blend) : std::nullopt);
  knockout_.straight_masks.push_back(straight ? mask : nullptr);
  if (straight) return;
  // In a knockout pass, a group of another blend mode only erases what it
  // covers (its mode gets a pass of its own).
  if (knockout_.note_blend_mode(blend)) {
    raster_.push_erasing_layer(bound);
    knockout_.layer_kinds.push_back(bound ? KnockoutState::knockout_layer : KnockoutState::ordinary_layer);
    return;
  }
  BuiltMask built;
  if (mask != nullptr) {
    if (soft_masks_ != nullptr) {
      built = soft_masks_->mask_for(*mask, raster_.width(), raster_.height(), raster_.band(), skip_tiny_images_);
    }
    // A mask that cannot be built leaves out what the group holds.
    if (!built) {
      note_left_out();
      // The layer is still pushed, with opacity 0, so that what the group draws has somewhere to
      // go and the later pop has its match. Returning early would unbalance the stacks.
      opacity = 0;
    }
  }
  // A false result only marks the output as incomplete. The kind is recorded either way, because
  // the pop removes it without knowing how the push went.
  if (!raster_.push_layer(blend, opacity, std::move(built), bound)) note_left_out();
  // The fill and the stroke of one path knock each other out: the stroke
  // replaces the fill where they meet.
  knockout_.layer_kinds.push_back(bound ? KnockoutState::knockout_layer : KnockoutState::ordinary_layer);
}

// Returns a device-space box only when one can be trusted to hold both draws. Having a box is also
// the signal that turns the group into a knockout layer, so an empty result means an ordinary
// layer.
std::optional<Rect> RasterDevice::fill_and_stroke_bound() const {
  // A group opened while a path is current is the one a path is filled
  // and stroked in (forms and text open theirs without a path): all it
  // draws lies within the path's box grown by the stroke's reach.
  if (context_ == nullptr || context_->path.empty()) return std::nullopt;
  const interpret::InterpGraphicsState& gs = context_->state();
  const Matrix& m = gs.ctm;
  if (!finite(m)) return std::nullopt;
  const auto box = interpret::path_control_bounds(interpret::transform_path(context_->path, m));
  if (!box) return std::nullopt;
  const double scale = largest_column(m);
  const interpret::StrokeProperties stroke = interpret::stroke_properties(gs);
  // Uses the same width rule as stroke_user_path for plain paths, so a line widened to the minimum
  // still lies inside the box.
  const double width = adjusted_stroke_width(stroke.line_width, scale, false, false,
                                             static_cast<double>(raster_.width()) + raster_.height());
  const double miter = std::isfinite(stroke.miter_limit) ? std::abs(static_cast<double>(stroke.miter_limit)) : INFINITY;
  // A miter tip can reach the miter limit times half the width, and the corner of a square cap
  // reaches √2 times half the width, so the larger one counts. Miter 10, width 2 and scale 3 give
  // 10 * 2 / 2 * 3 + 2 = 32 pixels.
  const double reach = std::max(miter, std::sqrt(2.0)) * width / 2 * scale + 2;
  if (!std::isfinite(reach)) return std::nullopt;
  return Rect{box->x0 - reach, box->y0 - reach, box->x1 + reach, box->y1 + reach};
}

// Checks in the same order as the push. Groups opened while suppressed are counted off first, and
// only when the counter is at zero does a pop reach the groups that have entries on the stacks.
void RasterDevice::pop_transparency_group() {
  if (knockout_.suppress && knockout_.suppress_counter > 0) {
    --knockout_.suppress_counter;
    return;
  }
  if (!knockout_.straight_groups.empty()) {
    const bool straight = knockout_.straight_groups.back().has_value();
    knockout_.straight_groups.pop_back();
    if (!knockout_.straight_masks.empty()) knockout_.straight_masks.pop_back();
    // A straight group never pushed a layer, so popping one here would close the enclosing group's
    // layer.
    if (straight) return;
  }
  if (!knockout_.layer_kinds.empty()) knockout_.layer_kinds.pop_back();
  raster_.pop_layer();
}

// Sets the compose rule and blend mode for the next draw from the current state, with no regard to
// a soft mask.
void RasterDevice::apply_state_blend() {
  interpret::InterpBlendMode mode = interpret::InterpBlendMode::Normal;
  if (context_ != nullptr) {
    mode = context_->state().blend_mode;
  }
  if (flat_) mode = interpret::InterpBlendMode::Normal;
  // Copy makes a draw replace what the layer holds instead of mixing with it, which is how the
  // stroke takes the place of the fill.
  if (knockout_.top_is_knockout()) {
    raster_.set_compose(raster::Compose::Copy);
    raster_.set_blend(interpret::InterpBlendMode::Normal);
    return;
  }
  raster_.set_compose(raster::Compose::SourceOver);
  raster_.set_blend(mode);
}

// Prepares one draw and tells the caller what it owes: after Pushed it must call pop_layer even if
// nothing was painted, and after Refused it must not draw at all.
RasterDevice::MaskStep RasterDevice::apply_state_blend(const Rect& device_box) {
  // Inside a knockout layer no layer is pushed: the knockout paint rules
  // draw through the soft mask as the rasteriser's current mask.
  const bool knockout = knockout_.top_is_knockout() || knockout_.suppress;
  if (knockout || flat_ || context_ == nullptr || !context_->state().soft_mask) {
    apply_state_blend();
    return MaskStep::None;
  }
  BuiltMask built;
  if (soft_masks_ != nullptr) {
    built = soft_masks_->mask_for(*context_->state().soft_mask, raster_.width(), raster_.height(), raster_.band(),
                                   skip_tiny_images_);
  }
  // Also reached when there is no soft mask builder. The draw is left out, because drawing it
  // unmasked would show content the mask may hide.
  if (!built) {
    note_left_out();
    return MaskStep::Refused;
  }
  // The draw goes into a layer of its own box, composited through the mask
  // with the state's blend mode.
  const Rect grown{device_box.x0 - 1, device_box.y0 - 1, device_box.x1 + 1, device_box.y1 + 1};
  if (!raster_.push_layer(context_->state().blend_mode, 1, std::move(built), grown)) note_left_out();
  // The blend mode already went to the layer, so the draw inside uses Normal; using it here too
  // would apply it twice.
  raster_.set_compose(raster::Compose::SourceOver);
  raster_.set_blend(interpret::InterpBlendMode::Normal);
  return MaskStep::Pushed;
}

// Loads the paint into the raster as a solid colour or a pixmap. Skip means there is nothing to
// draw, but a layer pushed before the call still has to be popped. `device_box` should cover all
// that will be painted, which is why strokes pass their grown box.
RasterDevice::Outcome RasterDevice::set_paint(const InterpPaint& paint, const Rect& device_box, bool text,
                                              bool stroke) {
  if (pass_mode_ != normal_colour) return set_pass_paint(paint);
  if (!paint.pattern) {
    std::array<float, 4> rgba{0, 0, 0, 1};
    std::optional<interpret::Rgba> converted;
    if (paint.space)
      converted =
          interpret::convert_color_components(*run_, *paint.space, paint.components, paint.alpha);
    if (converted) {
      rgba = *converted;
    } else {
      run_->color_flag = true;
      rgba = {0, 0, 0, paint.alpha};
    }
    // The transfer functions act on the page's own colour, and recolouring then works on their
    // result.
    if (paint.transfer && !paint.transfer->functions.empty()) rgba = interpret::apply_transfer(*paint.transfer, rgba);
    rgba = recolour_rgba(rgba, text);
    // Written as a negation so that a NaN alpha is skipped along with zero and negative ones.
    if (!(rgba[3] > 0)) return Outcome::Skip;
    raster_.set_solid(rgba[0], rgba[1], rgba[2], rgba[3]);
    return Outcome::Draw;
  }
  if (paint.pattern->is_tiling()) {
    const auto& tiling = std::get<std::shared_ptr<const interpret::InterpTilingPattern>>(paint.pattern->value);
    if (!tiling) return Outcome::Skip;
    auto cell = tiling_paint(*this, paint, *tiling, device_box, stroke);
    if (!cell) return Outcome::Skip;
    // Only the pixels are moved out; the matrix and the extend mode are still read from `cell`
    // below.
    std::shared_ptr<const raster::Pixmap> image = std::move(cell->cell);
    // A coloured pattern's cell shows through the painting opacity; an
    // uncoloured one was drawn with the opacity that came with it.
    if (tiling->coloured && paint.alpha < 1) {
      if (!(paint.alpha > 0)) return Outcome::Skip;
      image = scaled_pixmap(*image, paint.alpha);
    }
    if (!raster_.set_pixmap(std::move(image), cell->cell_to_device, raster::Quality::Bilinear, cell->extend)) {
      return Outcome::Skip;
    }
    return Outcome::Draw;
  }
  const auto& shading = std::get<interpret::InterpShadingPattern>(paint.pattern->value);
  if (!shading.shading) return Outcome::Skip;
  // The smaller of the two is used, not their product: 0.5 and 0.8 give 0.5.
  const float opacity = std::min(paint.alpha, shading.opacity);
  auto pixmap =
      shading_pixmap(*run_, *shading.shading, paint.pattern_transform, paint.transfer, opacity,
                     device_box, raster_.width(), raster_.height(), raster_.band());
  if (!pixmap) return Outcome::Skip;
  if (!raster_.set_pixmap(std::move(pixmap->pixels), pixmap->to_device, raster::Quality::Bilinear,
                          raster::Extend::Pad)) {
    return Outcome::Skip;
  }
  return Outcome::Draw;
}

// Paints one part of a colour split over separate passes. A colour that has no CMYK form here sets
// pass_failed_, so the caller can tell that the passes do not hold the whole content.
RasterDevice::Outcome RasterDevice::set_pass_paint(const InterpPaint& paint) {
  // Only solid colours with a CMYK form can be separated.
  auto unit = [&](std::size_t k) {
    // A missing component counts as 0, as does a NaN or infinite one, so a short component list
    // cannot read out of range.
    const float v = k < paint.components.size() ? paint.components[k] : 0.0F;
    return std::isfinite(v) ? std::clamp(v, 0.0F, 1.0F) : 0.0F;
  };
  std::optional<interpret::Cmyk> cmyk;
  if (!paint.pattern && paint.space) {
    const interpret::InterpColor colour{paint.space, paint.components, paint.alpha};
    switch (paint.space->family) {
      case interpret::ColorFamily::DeviceCMYK: cmyk = interpret::Cmyk{unit(0), unit(1), unit(2), unit(3)}; break;
      // Grey goes to black ink alone: a grey of 0.25 becomes 0, 0, 0, 0.75.
      case interpret::ColorFamily::DeviceGray: cmyk = interpret::Cmyk{0, 0, 0, 1 - unit(0)}; break;
      case interpret::ColorFamily::DeviceRGB:
      case interpret::ColorFamily::CalRgb:
      case interpret::ColorFamily::Lab:
        cmyk = interpret::color_to_cmyk(*run_, colour, &cmyk_memo_);
        break;
      case interpret::ColorFamily::IccBased: {
        const interpret::IccParams* icc = paint.space->icc();
        // Only profiles with three components are converted; other ICC colours leave `cmyk` empty
        // and fail the pass.
        if (icc != nullptr && icc->profile && icc->profile->components() == 3)
          cmyk = interpret::color_to_cmyk(*run_, colour, &cmyk_memo_);
        break;
      }
      default: break;
    }
  }
  if (!cmyk) {
    pass_failed_ = true;
    return Outcome::Skip;
  }
  const float alpha = std::isfinite(paint.alpha) ? std::clamp(paint.alpha, 0.0F, 1.0F) : 0.0F;
  if (!(alpha > 0)) return Outcome::Skip;
  // Mode 1 carries black and any other pass mode carries the three inks, both inverted so that no
  // ink is white. For 0.2, 0, 0, 0.25 mode 1 paints grey 0.75 and the other paints 0.8, 1, 1.
  if (pass_mode_ == 1) {
    const float k = 1 - (*cmyk)[3];
    raster_.set_solid(k, k, k, alpha);
  } else {
    raster_.set_solid(1 - (*cmyk)[0], 1 - (*cmyk)[1], 1 - (*cmyk)[2], alpha);
  }
  return Outcome::Draw;
}

std::array<float, 4> RasterDevice::recolour_rgba(std::array<float, 4> rgba, bool text) const {
  if (recolour_.off() || no_recolour_) return rgba;
  // Text is recoloured whenever recolouring is on, while other content needs bit 0 of the flags.
  if (!text && (recolour_.flags & 1) == 0) return rgba;
  auto byte = [](float v) { return static_cast<double>(interpret::to_byte(v)); };
  const double r = byte(rgba[0]);
  const double g = byte(rgba[1]);
  const double b = byte(rgba[2]);
  // The weights add up to 1, so the lightness runs from 0 for black to 1 for white.
  const double l = (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
  // In mode 1 only nearly black colours change. The others keep their colour, though rounded to
  // whole bytes.
  if (recolour_.mode == 1 && l > 0.1) return {static_cast<float>(r / 255), static_cast<float>(g / 255),
                                              static_cast<float>(b / 255), rgba[3]};
  // Blends from the dark colour at lightness 0 to the light one at 1. With light 200, dark 40 and
  // lightness 0.25 the result is 50 + 30 = 80, returned as 80 / 255.
  auto mix = [&](int k) {
    const double v = recolour_.light[k] * l + recolour_.dark[k] * (1 - l);
    return static_cast<float>(std::clamp(std::round(v), 0.0, 255.0) / 255.0);
  };
  return {mix(0), mix(1), mix(2), rgba[3]};
}

// Expects a path already in device space, which is why the visibility test runs with the identity
// matrix.
void RasterDevice::fill_device_path(const InterpPath& device_path, FillRule rule, const InterpPaint& paint,
                                    bool text) {
  if (!path_may_be_visible(device_path, Matrix::identity(), 0, raster_.width(), raster_.height())) return;
  const auto box = interpret::path_control_bounds(device_path);
  if (!box) return;
  // A true result means the knockout rules have dealt with the draw, so the normal steps must not
  // paint it again.
  if (knockout_draw(paint, *box, text, false, [&] { raster_.fill(device_path, rule); })) return;
  const MaskStep step = apply_state_blend(*box);
  if (step == MaskStep::Refused) return;
  if (set_paint(paint, *box, text) == Outcome::Draw) raster_.fill(device_path, rule);
  if (step == MaskStep::Pushed) raster_.pop_layer();
}

void RasterDevice::stroke_user_path(const InterpPath& path, const Matrix& m, const InterpPaint& paint,
                                    const interpret::StrokeProperties& stroke, bool text) {
  // A matrix that flattens the plane has no inverse, and a pen shape cannot be carried through it.
  if (!finite(m) || !m.inverse()) return;
  const double scale = largest_column(m);
  raster::StrokeStyle style;
  style.width = adjusted_stroke_width(stroke.line_width, scale, text, false,
                                      static_cast<double>(raster_.width()) + raster_.height());
  style.cap = cap_of(stroke.cap);
  style.join = join_of(stroke.join);
  style.miter_limit = stroke.miter_limit;
  style.dash = usable_dash(path, stroke);
  style.dash_phase = std::isfinite(stroke.dash_phase) ? stroke.dash_phase : 0;
  // Measured in user units, as path_may_be_visible applies the matrix itself. A non-finite miter
  // limit gives an unlimited outset, so the stroke is not dropped by a wrong guess of its reach.
  const double outset = std::isfinite(stroke.miter_limit)
                            ? std::max(std::abs(static_cast<double>(stroke.miter_limit)), std::sqrt(2.0)) * style.width / 2
                            : INFINITY;
  if (!path_may_be_visible(path, m, outset, raster_.width(), raster_.height())) return;
  const InterpPath device_path = interpret::transform_path(path, m);
  auto box = interpret::path_control_bounds(device_path);
  if (!box) return;
  // The same reach in pixels, plus one for the soft edge: outset 10 at scale 3 gives 31. An
  // unlimited outset becomes a large finite number, so the box stays usable for layers and paints.
  const double grow = std::isfinite(outset) ? outset * scale + 1 : 1e9;
  const Rect grown{box->x0 - grow, box->y0 - grow, box->x1 + grow, box->y1 + grow};
  if (knockout_draw(paint, grown, text, true, [&] { raster_.stroke(device_path, m, style); })) return;
  const MaskStep step = apply_state_blend(grown);
  if (step == MaskStep::Refused) return;
  // The path is in device space while the width and dashes are still in user units, so the matrix
  // goes along to relate the two.
  if (set_paint(paint, grown, text, true) == Outcome::Draw) raster_.stroke(device_path, m, style);
  if (step == MaskStep::Pushed) raster_.pop_layer();
}

void RasterDevice::draw_path(const InterpPath& path, const Matrix& m, const InterpPaint& paint,
                             const interpret::DrawMode& mode) {
  if (const auto* fill = std::get_if<interpret::FillMode>(&mode)) {
    // Fills are checked here because fill_device_path sees only the transformed points;
    // stroke_user_path checks the matrix itself.
    if (!finite(m)) return;
    fill_device_path(interpret::transform_path(path, m), fill->rule, paint, false);
  } else {
    stroke_user_path(path, m, paint, std::get<interpret::StrokeMode>(mode).stroke, false);
  }
}

void RasterDevice::draw_rect(const Rect& rect, const Matrix& m, const InterpPaint& paint,
                             const interpret::DrawMode& mode) {
  draw_path(interpret::rect_to_path(rect), m, paint, mode);
}

// Null means there is nothing to draw: no current state, no font, no font services, or a Type 3
// font.
std::shared_ptr<const InterpPath> RasterDevice::outline_of(const interpret::InterpGlyph& glyph) {
  if (context_ == nullptr || !glyph.font) return nullptr;
  const interpret::InterpFontServices* fonts = interpret::text_detail::services(*context_);
  if (fonts == nullptr) return nullptr;
  if (fonts->kind(*glyph.font) == interpret::FontKind::Type3) {
    // Type 3 glyphs are only filled (the text modes give no other draw).
    note_left_out();
    return nullptr;
  }
  return glyphs_.lookup(*fonts, *glyph.font, glyph.glyph_id);
}

// Draws a glyph from a cached coverage mask. True means the glyph is finished, even if it lies off
// the canvas or its soft mask was refused; false asks the caller to fill the outline instead.
bool RasterDevice::fill_glyph_coverage(const interpret::InterpGlyph& glyph, const InterpPath& outline, const Matrix& m,
                                       const InterpPaint& paint) {
  // Knockout layers draw each shape through their own rules.
  if (knockout_.top_is_knockout() || knockout_.suppress || !glyph.font) return false;
  const interpret::InterpFont& font = *glyph.font;
  if (font.key.lo == 0 && font.key.hi == 0) return false;
  const auto at = GlyphMaskCache::place(m);
  if (!at) return false;
  // A band draws only the glyphs that reach its rows: the others' masks
  // are not made (the whole page draws each where it lies).
  if (const raster::Rows rows = raster_.band(); rows.count != raster_.height()) {
    if (const auto bounds = interpret::path_control_bounds(outline)) {
      const Rect box = interpret::transform_rect(*bounds, m);
      const double margin = 4;
      // Only rows are compared, with 4 pixels to spare for the edge. Returning true here counts
      // the glyph as done for this band.
      if (box.y1 + margin < rows.first || box.y0 - margin > static_cast<double>(rows.first) + rows.count) return true;
    }
  }
  GlyphMaskCache& cache = glyphs_.masks();
  const bool antialias = raster_.antialias();
  // Held by value: soft masks and pattern cells drawn for this glyph may
  // empty the cache.
  raster::CoverageMask mask;
  // Three steps of rising cost: the recently used glyphs, the lookup by hashed key, and drawing
  // the mask anew. The first avoids computing the hash for repeated glyphs.
  if (const raster::CoverageMask* recent = cache.find_recent(font, glyph.glyph_id, m, *at, antialias)) {
    mask = *recent;
  } else {
    const base::SipHash128 key = GlyphMaskCache::key_of(font, glyph.glyph_id, m, *at, antialias);
    if (const raster::CoverageMask* found = cache.find(key)) {
      mask = *found;
    } else {
      // Only the fractional part of the position goes into the mask, in whole steps; the whole
      // pixels are added when it is painted. The same mask can thus serve a glyph at x = 10.25 and
      // at x = 57.25.
      const Matrix placed{m.a, m.b, m.c, m.d, double(at->qx) / GlyphMaskCache::steps,
                          double(at->qy) / GlyphMaskCache::steps};
      const InterpPath device_outline = interpret::transform_path(outline, placed);
      std::optional<raster::CoverageMask> drawn;
      if (antialias) drawn = cache.filler().fill(device_outline);
      // Takes over when antialiasing is off or the cache's own filler gives no result.
      if (!drawn) drawn = raster_.coverage_mask(device_outline);
      if (!drawn) return false;
      mask = cache.insert(key, std::move(*drawn));
    }
    cache.remember(font, glyph.glyph_id, m, *at, antialias, mask);
  }
  // A glyph without marks, such as a space, has no coverage and is already finished.
  if (!mask.coverage) return true;
  const double x0 = double(at->x) + mask.x;
  const double y0 = double(at->y) + mask.y;
  const Rect box{x0, y0, x0 + mask.coverage->width, y0 + mask.coverage->height};
  if (box.x1 <= 0 || box.y1 <= 0 || box.x0 >= raster_.width() || box.y0 >= raster_.height()) return true;
  const MaskStep step = apply_state_blend(box);
  if (step == MaskStep::Refused) return true;
  // If the mask cannot be painted, the outline is filled under the full matrix, with the paint and
  // layer already in place.
  if (set_paint(paint, box, true) == Outcome::Draw && !raster_.paint_coverage(mask, at->x, at->y)) {
    raster_.fill(interpret::transform_path(outline, m), FillRule::NonZero);
  }
  if (step == MaskStep::Pushed) raster_.pop_layer();
  return true;
}

bool RasterDevice::type3_glyph(const interpret::InterpGlyph& glyph) const {
  if (context_ == nullptr || !glyph.font) return false;
  const interpret::InterpFontServices* fonts = interpret::text_detail::services(*context_);
  return fonts != nullptr && fonts->kind(*glyph.font) == interpret::FontKind::Type3;
}

// Needs a current state, which type3_glyph has checked before draw_glyph calls this.
void RasterDevice::fill_type3_glyph(const interpret::InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint) {
  if (!type3_) type3_ = std::make_shared<Type3Procedures>();
  // Images inside the glyph's procedure are placed by the glyph rules
  // (with a transparent border). The flag is cleared, not restored,
  // afterwards: a glyph filled inside another glyph's procedure ends the
  // rules for the rest of the outer one.
  type3_glyph_fill_ = true;
  type3_->draw(*this, *context_, glyph, m, paint);
  type3_glyph_fill_ = false;
}

void RasterDevice::draw_glyph(const interpret::InterpGlyph& glyph, const Matrix& m, const InterpPaint& paint,
                              interpret::GlyphDrawMode mode) {
  if (mode == interpret::GlyphDrawMode::Invisible || mode == interpret::GlyphDrawMode::ClipOnly) return;
  if (mode == interpret::GlyphDrawMode::Fill && type3_glyph(glyph)) {
    fill_type3_glyph(glyph, m, paint);
    return;
  }
  auto outline = outline_of(glyph);
  if (!outline || outline->empty()) return;
  if (mode == interpret::GlyphDrawMode::Fill) {
    if (!finite(m)) return;
    // On false the same glyph is drawn as an ordinary path, which also covers knockout layers.
    if (fill_glyph_coverage(glyph, *outline, m, paint)) return;
    fill_device_path(interpret::transform_path(*outline, m), FillRule::NonZero, paint, true);
    return;
  }
  if (context_ == nullptr) return;
  // Outlines are in glyph space; the stroke properties are in user space.
  const Matrix user = context_->state().ctm;
  const auto inverse = user.inverse();
  if (!inverse) return;
  // Splits m into a step from glyph to user space and the user matrix. If m scales by 24 and the
  // user matrix by 2, the outline is scaled by 12 first, and the line width is then scaled by 2
  // like any other stroke.
  const Matrix glyph_to_user = m * *inverse;
  stroke_user_path(interpret::transform_path(*outline, glyph_to_user), user, paint,
                   interpret::stroke_properties(context_->state()), true);
}

void RasterDevice::draw_glyph_fill_stroke(const interpret::InterpGlyph& glyph, const Matrix& m,
                                          const InterpPaint& fill, const InterpPaint& stroke,
                                          const interpret::StrokeProperties& properties) {
  auto outline = outline_of(glyph);
  if (!outline || outline->empty() || !finite(m)) return;
  // The fill comes first so that the stroke lies over it. If the user matrix has no inverse, the
  // fill alone remains.
  fill_device_path(interpret::transform_path(*outline, m), FillRule::NonZero, fill, true);
  if (context_ == nullptr) return;
  const Matrix user = context_->state().ctm;
  const auto inverse = user.inverse();
  if (!inverse) return;
  stroke_user_path(interpret::transform_path(*outline, m * *inverse), user, stroke, properties, true);
}

void RasterDevice::draw_image(const interpret::InterpImage& image, const Matrix& m) {
  if (!finite(m) || !m.inverse() || image.width == 0 || image.height == 0) return;
  const InterpPath quad = interpret::transform_path(
      interpret::rect_to_path(Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)}), m);
  if (!path_may_be_visible(quad, Matrix::identity(), 0, raster_.width(), raster_.height())) return;
  const auto box = interpret::path_control_bounds(quad);
  if (!box) return;
  // Judged by the area of the bounding box in pixels: 3 × 5 = 15 is skipped, 4 × 4 = 16 is drawn.
  if (skip_tiny_images_ && (box->x1 - box->x0) * (box->y1 - box->y0) < 16) return;
  // Image samples cannot be separated into a CMYK group's passes.
  if (pass_mode_ != normal_colour) {
    pass_failed_ = true;
    return;
  }
  // Decoding and placing come before apply_state_blend, so a failure in either can return without
  // a layer left open.
  const auto decoded = interpret::decode_interp_image_shared(image, image_target_size(image.width, image.height, m));
  if (!decoded) return;
  auto placed = place_image(*decoded, image, m, type3_glyph_fill_);
  if (!placed) return;
  const MaskStep step = apply_state_blend(*box);
  if (step == MaskStep::Refused) return;
  // A snapped image fills exactly the device pixels it was placed on,
  // another every pixel it touches.
  const InterpPath area = placed->snapped ? interpret::rect_to_path(*placed->snapped)
                                          : touched_pixels_area(image.width, image.height, m);
  // Inside a knockout layer apply_state_blend pushes no layer, so this return leaves none behind.
  if (knockout_image([&] {
        raster_.set_antialias(false);
        raster_.fill(area, FillRule::NonZero);
        raster_.set_antialias(true);
      })) {
    return;
  }
  if (raster_.set_pixmap(std::move(placed->pixels), placed->to_device, placed->quality, raster::Extend::Pad)) {
    raster_.set_antialias(false);
    // An image with its own mask is painted through it, with a matrix and quality separate from
    // those of the pixels, since the two may differ in size.
    if (placed->mask) {
      raster_.fill_through_mask(area, std::move(placed->mask), placed->mask_to_device, placed->mask_quality);
    } else {
      raster_.fill(area, FillRule::NonZero);
    }
    raster_.set_antialias(true);
  }
  if (step == MaskStep::Pushed) raster_.pop_layer();
}

// Follows the steps of draw_image, but colour comes from the paint. It has no test for the pass
// mode, because set_paint can separate a solid colour and reports a failure itself.
void RasterDevice::draw_stencil_mask(const interpret::InterpImage& image, const Matrix& m, const InterpPaint& paint) {
  if (!finite(m) || !m.inverse() || image.width == 0 || image.height == 0) return;
  const InterpPath quad = interpret::transform_path(
      interpret::rect_to_path(Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)}), m);
  if (!path_may_be_visible(quad, Matrix::identity(), 0, raster_.width(), raster_.height())) return;
  const auto box = interpret::path_control_bounds(quad);
  if (!box) return;
  const auto mask = interpret::decode_alpha_mask_shared(image, image_target_size(image.width, image.height, m));
  if (!mask) return;
  auto placed = place_stencil(*mask, image, m, type3_glyph_fill_);
  if (!placed) return;
  // The paint shows through the stencil's coverage, inside its quadrilateral.
  const MaskStep step = apply_state_blend(*box);
  if (step == MaskStep::Refused) return;
  const InterpPath area = placed->snapped ? interpret::rect_to_path(*placed->snapped)
                                          : touched_pixels_area(image.width, image.height, m);
  if (knockout_image([&] {
        raster_.set_antialias(false);
        // The pixels are passed without a move here, because they are still needed below when the
        // knockout rules do not take the draw.
        raster_.fill_through_mask(area, placed->pixels, placed->to_device, placed->quality);
        raster_.set_antialias(true);
      })) {
    return;
  }
  // Passed as non-text, so a stencil is recoloured only when the flag for other content is set.
  if (set_paint(paint, *box, false) == Outcome::Draw) {
    raster_.set_antialias(false);
    raster_.fill_through_mask(area, std::move(placed->pixels), placed->to_device, placed->quality);
    raster_.set_antialias(true);
  }
  if (step == MaskStep::Pushed) raster_.pop_layer();
}

}  // namespace tovrin
