#include "knockout.hpp"

#include "pixels.hpp"
#include "raster_device.hpp"

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/image.hpp"
#include "tovrin-interpret/pattern.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tovrin {

using interpret::FillRule;
using interpret::InterpBlendMode;
using interpret::InterpPaint;
using interpret::InterpPath;
using interpret::Matrix;
using interpret::Rect;

KnockoutRecord* KnockoutState::current_record() {
  if (!top_is_knockout() || knockout_records.empty()) return nullptr;
  KnockoutRecord& top = knockout_records.back();
  return top.layer_depth == layer_kinds.size() ? &top : nullptr;
}

bool KnockoutState::note_blend_mode(InterpBlendMode mode) {
  KnockoutRecord* record = current_record();
  if (record == nullptr || mode == record->pass_blend_mode) return false;
  auto& seen = record->seen_blend_modes;
  if (std::find(seen.begin(), seen.end(), mode) == seen.end()) seen.push_back(mode);
  return true;
}

KnockoutDraw KnockoutState::draw_rule(InterpBlendMode mode) {
  if (suppress) return KnockoutDraw::EraseOnly;
  if (!top_is_knockout()) return KnockoutDraw::Plain;
  if (KnockoutRecord* record = current_record()) record->object_blend_mode = mode;
  return note_blend_mode(mode) ? KnockoutDraw::EraseOnly : KnockoutDraw::Replace;
}

namespace {

bool finite_matrix(const Matrix& m) {
  return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
         std::isfinite(m.e) && std::isfinite(m.f);
}

// Whether an image of width × height samples placed by `m` can touch a
// target of the given size: its half-sample-grown box, mapped and grown by
// two pixels (non-finite values always may).
bool image_touches_target(std::uint32_t width, std::uint32_t height, const Matrix& m, double target_width,
                          double target_height) {
  const Rect grown{-0.5, -0.5, static_cast<double>(width) + 0.5, static_cast<double>(height) + 0.5};
  const Rect box = interpret::transform_rect(grown, m);
  const double x0 = box.x0 - 2;
  const double y0 = box.y0 - 2;
  const double x1 = box.x1 + 2;
  const double y1 = box.y1 + 2;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return true;
  return x1 > 0 && y1 > 0 && x0 < target_width && y0 < target_height;
}

// The device-space box of a path grown to whole pixels, as a path; none
// when it is not finite.
std::optional<InterpPath> whole_pixel_box(const InterpPath& path) {
  const auto box = interpret::path_control_bounds(path);
  if (!box || !std::isfinite(box->x0) || !std::isfinite(box->y0) || !std::isfinite(box->x1) ||
      !std::isfinite(box->y1)) {
    return std::nullopt;
  }
  return interpret::rect_to_path(Rect{std::floor(box->x0), std::floor(box->y0), std::ceil(box->x1),
                                      std::ceil(box->y1)});
}

// The share m·(1 − a)/(1 − a·m) of a coverage mask m, for a below 1.
BuiltMask footprint_share(const raster::Pixmap& mask, float alpha) {
  auto share = std::make_shared<raster::Pixmap>(mask);
  auto* out = reinterpret_cast<std::uint8_t*>(share->words.data());
  const double a = alpha;
  for (std::size_t k = 0; k < share->words.size() * sizeof(std::uint32_t); ++k) {
    const double m = out[k] / 255.0;
    out[k] = static_cast<std::uint8_t>(std::lround(255.0 * m * (1 - a) / (1 - a * m)));
  }
  return share;
}

// Makes a mask the rasteriser's current one for the scope's draws.
class CurrentMask {
 public:
  CurrentMask(raster::Raster& raster, BuiltMask mask) : raster_(raster), set_(mask != nullptr) {
    if (set_) raster_.set_mask(std::move(mask));
  }
  ~CurrentMask() {
    if (set_) raster_.set_mask(nullptr);
  }
  CurrentMask(const CurrentMask&) = delete;
  CurrentMask& operator=(const CurrentMask&) = delete;

 private:
  raster::Raster& raster_;
  bool set_;
};

}  // namespace

InterpBlendMode RasterDevice::object_blend_mode() const {
  if (flat_) return InterpBlendMode::Normal;
  // Inside a fill-and-stroke group drawn straight into a knockout layer,
  // the mode the group took out of the state.
  if (!knockout_.straight_groups.empty() && knockout_.straight_groups.back()) {
    return *knockout_.straight_groups.back();
  }
  if (context_ == nullptr) return InterpBlendMode::Normal;
  return context_->state().blend_mode;
}

const interpret::InterpSoftMask* RasterDevice::object_soft_mask() const {
  if (flat_) return nullptr;
  if (!knockout_.straight_groups.empty() && knockout_.straight_groups.back()) {
    return knockout_.straight_masks.empty() ? nullptr : knockout_.straight_masks.back();
  }
  if (context_ == nullptr) return nullptr;
  return context_->state().soft_mask.get();
}

std::optional<BuiltMask> RasterDevice::knockout_mask() {
  const interpret::InterpSoftMask* soft = object_soft_mask();
  if (soft == nullptr || knockout_.suppress) return BuiltMask{};
  BuiltMask built;
  if (soft_masks_ != nullptr) built = soft_masks_->mask_for(*soft, raster_.width(), raster_.height(), raster_.band(), skip_tiny_images_);
  if (!built) return std::nullopt;
  return built;
}

bool RasterDevice::knockout_child() const { return knockout_.top_is_knockout() && !knockout_.suppress; }

void RasterDevice::mark_knockout_layer() {
  // Knockout passes are laid out over the clip's extents, which a band
  // cuts: a band's pixels need not be the page's.
  raster_.mark_inexact();
  if (knockout_.suppress || knockout_.layer_kinds.empty()) return;
  knockout_.layer_kinds.back() = KnockoutState::knockout_layer;
}

void RasterDevice::erase_form_footprint(const InterpPath& box, const interpret::ContentRerun& run) {
  raster_.mark_inexact();
  // Every draw of the content clears its shape; groups it opens are only
  // counted, so the clearing lands in this knockout layer.
  knockout_.suppress = true;
  knockout_.suppress_counter = 0;
  raster_.push_clip(box, FillRule::NonZero);
  run();
  raster_.pop_clip();
  knockout_.suppress = false;
  knockout_.suppress_counter = 0;
  raster_.set_compose(raster::Compose::Copy);
  raster_.set_blend(InterpBlendMode::Normal);
}

void RasterDevice::draw_knockout_passes(const InterpPath& box, const interpret::ContentRerun& run) {
  raster_.mark_inexact();
  // Pass 0 draws the objects of mode Normal and learns the other modes;
  // each of those gets a pass of its own, composited with that mode.
  // Each pass layer is made under a clip to the box's whole pixels, so
  // that its surface covers no more than the group can draw (nothing of
  // the layer lies outside the box, so compositing there changes nothing);
  // the box itself clips the content inside the layer.
  const std::optional<InterpPath> pixels = whole_pixel_box(box);
  // One pass layer is alive at a time: its bytes are held for the passes.
  // When they do not fit, the group is drawn plainly, in one run.
  // The layer holds its own bytes in the page's ledger as it is pushed;
  // they are asked for here first, so a refusal draws plainly instead of
  // losing the group.
  if (!knockout_.suppress) {
    OffscreenLedger::Hold probe = offscreen().hold(pass_layer_bytes(box));
    if (!probe) {
      note_left_out();
      run();
      return;
    }
  }
  std::vector<InterpBlendMode> modes{InterpBlendMode::Normal};
  for (std::size_t n = 0; n < modes.size(); ++n) {
    const InterpBlendMode mode = modes[n];
    if (pixels) raster_.push_clip(*pixels, FillRule::NonZero);
    push_transparency_group(1.0F, nullptr, mode);
    mark_knockout_layer();
    const bool recording = !knockout_.suppress;
    if (recording) {
      knockout_.knockout_records.push_back(KnockoutRecord{{}, knockout_.layer_kinds.size(), mode, mode});
    }
    raster_.push_clip(box, FillRule::NonZero);
    ++knockout_.passes;
    run();
    raster_.pop_clip();
    std::vector<InterpBlendMode> seen;
    if (recording && !knockout_.knockout_records.empty() &&
        knockout_.knockout_records.back().layer_depth == knockout_.layer_kinds.size()) {
      seen = std::move(knockout_.knockout_records.back().seen_blend_modes);
      knockout_.knockout_records.pop_back();
    }
    pop_transparency_group();
    if (pixels) raster_.pop_clip();
    if (n == 0) {
      for (InterpBlendMode m : seen) {
        if (std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
      }
    }
  }
}

std::uint64_t RasterDevice::pass_layer_bytes(const InterpPath& box) const {
  // The layer's surface covers the box's whole pixels within the clip.
  const Rect clip = raster_.clip_extents();
  const auto bounds = interpret::path_control_bounds(box);
  double x0 = clip.x0;
  double y0 = clip.y0;
  double x1 = clip.x1;
  double y1 = clip.y1;
  if (bounds && std::isfinite(bounds->x0) && std::isfinite(bounds->y0) && std::isfinite(bounds->x1) &&
      std::isfinite(bounds->y1)) {
    x0 = std::max(x0, std::floor(bounds->x0));
    y0 = std::max(y0, std::floor(bounds->y0));
    x1 = std::min(x1, std::ceil(bounds->x1));
    y1 = std::min(y1, std::ceil(bounds->y1));
  }
  if (!(x1 > x0) || !(y1 > y0)) return 0;
  return static_cast<std::uint64_t>(std::ceil(x1 - x0)) * static_cast<std::uint64_t>(std::ceil(y1 - y0)) * 4;
}

void RasterDevice::erase_image_footprint(const interpret::InterpImage& image, const Matrix& m) {
  if (!knockout_.top_is_knockout()) return;
  raster_.mark_inexact();
  if (!finite_matrix(m) || image.width == 0 || image.height == 0) return;
  if (!image_touches_target(image.width, image.height, m, raster_.width(), raster_.height())) return;
  // Only an image that will be drawn clears what lies beneath it.
  if (!interpret::decode_interp_image_shared(image, image_target_size(image.width, image.height, m))) return;
  const InterpPath quad = interpret::transform_path(
      interpret::rect_to_path(Rect{0, 0, static_cast<double>(image.width), static_cast<double>(image.height)}), m);
  // Under a soft mask m the image's group (opacity a) is composited over
  // what is left here, which keeps dst × (1 − a·m) of it; the image is to
  // replace dst × m of it, so dst × m·(1 − a)/(1 − a·m) is cleared first
  // (nothing for an opaque group).
  // The copy is held in the page's ledger while it is used; refused, the
  // mask's own share is cleared.
  std::optional<BuiltMask> mask = knockout_mask();
  if (!mask) return;
  OffscreenLedger::Hold share_hold;
  if (*mask) {
    const float alpha = context_ != nullptr ? context_->state().fill_alpha : 1.0F;
    if (!(alpha < 1)) return;
    share_hold = offscreen().hold((*mask)->words.size() * sizeof(std::uint32_t));
    if (share_hold) *mask = footprint_share(**mask, std::max(0.0F, alpha));
  }
  const CurrentMask through(raster_, std::move(*mask));
  raster_.set_compose(raster::Compose::Copy);
  raster_.set_blend(InterpBlendMode::Normal);
  raster_.set_solid(0, 0, 0, 0);
  raster_.fill(quad, FillRule::NonZero);
}

bool RasterDevice::knockout_draw(const InterpPaint& paint, const Rect& device_box, bool text, bool stroke,
                                 const std::function<void()>& draw) {
  const KnockoutDraw rule = knockout_.draw_rule(object_blend_mode());
  if (rule == KnockoutDraw::Plain) return false;
  // The draw's soft mask is the rasteriser's mask for it: the object
  // replaces (or erases) what lies beneath in proportion to its shape
  // times the mask. A footprint erase clears the whole shape.
  std::optional<BuiltMask> mask = knockout_mask();
  if (!mask) {
    note_left_out();
    return true;
  }
  const CurrentMask through(raster_, std::move(*mask));
  if (paint.pattern && !paint.pattern->is_tiling()) {
    draw_knockout_shading(paint, device_box, text, stroke, rule == KnockoutDraw::Replace, draw);
    return true;
  }
  raster_.set_compose(raster::Compose::Copy);
  raster_.set_blend(InterpBlendMode::Normal);
  if (rule == KnockoutDraw::Replace && set_paint(paint, device_box, text, stroke) == Outcome::Draw) {
    draw();
    return true;
  }
  // Erasing, or a colour with no opacity: the shape's area is cleared (a
  // paint that could not be set up draws nothing).
  if (rule == KnockoutDraw::EraseOnly || !paint.pattern) {
    raster_.set_solid(0, 0, 0, 0);
    draw();
  }
  return true;
}

void RasterDevice::draw_knockout_shading(const InterpPaint& paint, const Rect& device_box, bool text, bool stroke,
                                         bool draw_after_erase, const std::function<void()>& draw) {
  // The shading's own coverage (its opaque form) is cleared first, then
  // the shading is added into the cleared area: dst × (1 − c) + src × c
  // for a coverage c (the shape times the current mask).
  InterpPaint opaque = paint;
  opaque.alpha = 1;
  opaque.pattern = interpret::pattern_with_full_opacity(paint.pattern);
  if (set_paint(opaque, device_box, text, stroke) == Outcome::Draw) {
    raster_.set_compose(raster::Compose::DestinationOut);
    raster_.set_blend(InterpBlendMode::Normal);
    draw();
    if (draw_after_erase && set_paint(paint, device_box, text, stroke) == Outcome::Draw) {
      raster_.set_compose(raster::Compose::Add);
      draw();
    }
  }
  raster_.set_compose(raster::Compose::Copy);
  raster_.set_blend(InterpBlendMode::Normal);
}

bool RasterDevice::knockout_image(const std::function<void()>& draw_erasing) {
  const KnockoutDraw rule = knockout_.draw_rule(object_blend_mode());
  if (rule == KnockoutDraw::Plain) return false;
  if (rule == KnockoutDraw::EraseOnly) {
    raster_.set_compose(raster::Compose::Copy);
    raster_.set_blend(InterpBlendMode::Normal);
    raster_.set_solid(0, 0, 0, 0);
    draw_erasing();
    return true;
  }
  // Images are composited over the layer: a plain image's footprint was
  // cleared before it was drawn.
  raster_.set_compose(raster::Compose::SourceOver);
  raster_.set_blend(InterpBlendMode::Normal);
  return false;
}

}  // namespace tovrin
