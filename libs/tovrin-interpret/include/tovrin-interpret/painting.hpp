#pragma once

#include "tovrin-interpret/bezier.hpp"
#include "tovrin-interpret/context.hpp"

#include <cmath>

// Painting the current path: the paint from the state, fills (with the
// hairline and point cases), strokes (with round dots for zero-length
// subpaths), fill-and-stroke with its transparency group, and clips with
// their redundancy test.
namespace tovrin::interpret {

// The paint of one side of the state.
InterpPaint current_paint(const InterpContext& context, bool stroke);
// A pattern's matrix composed with the base transform.
Matrix pattern_space_transform(const InterpPattern& pattern, const Matrix& base);
// Whether fill or stroke of the state paints a pattern (a Pattern space or
// a pattern set).
bool paints_pattern(const InterpGraphicsState& state, bool stroke);
// The device-space quads of a path whose box is zero in exactly one
// dimension, one per such subpath.
InterpPath hairline_path(const InterpPath& path, const Matrix& ctm);
// Zero-length subpaths become a short horizontal segment under a round
// cap and are dropped otherwise.
InterpPath stroke_dots(const InterpPath& path, const StrokeProperties& stroke);
// The clip is redundant when the rectangle contains `top` on all four
// sides, each allowed to fall short by 1/256.
bool clip_is_redundant(const Rect& clip, const Rect& top);

template <InterpDevice D>
void fill_path(InterpContext& context, D& device, const InterpPath& path, FillRule rule) {
  if (!context.visible() || path.empty()) return;
  const InterpPaint paint = current_paint(context, false);
  const Matrix& ctm = context.state().ctm;
  const auto box = path_control_bounds(path);
  if (!box) return;
  const bool zero_w = box->x1 - box->x0 == 0;
  const bool zero_h = box->y1 - box->y0 == 0;
  const DrawMode mode = FillMode{rule};
  if (zero_w != zero_h) {
    const InterpPath hairline = hairline_path(path, ctm);
    if (hairline.empty()) return;
    if (auto rect = path_as_rect(hairline)) {
      device.draw_rect(*rect, Matrix::identity(), paint, mode);
    } else {
      device.draw_path(hairline, Matrix::identity(), paint, mode);
    }
    return;
  }
  if (zero_w && zero_h) {
    InterpPath dot;
    dot.move_to({box->x0, box->y0});
    dot.line_to({box->x1, box->y1});
    device.draw_path(dot, ctm, paint, mode);
    return;
  }
  if (auto rect = path_as_rect(path)) {
    device.draw_rect(*rect, ctm, paint, mode);
  } else {
    device.draw_path(path, ctm, paint, mode);
  }
}

template <InterpDevice D>
void stroke_path(InterpContext& context, D& device, const InterpPath& path) {
  if (!context.visible() || path.empty()) return;
  const StrokeProperties stroke = stroke_properties(context.state());
  const InterpPaint paint = current_paint(context, true);
  const InterpPath drawn = stroke_dots(path, stroke);
  if (drawn.empty()) return;
  const DrawMode mode = StrokeMode{stroke};
  if (auto rect = path_as_rect(drawn)) {
    device.draw_rect(*rect, context.state().ctm, paint, mode);
  } else {
    device.draw_path(drawn, context.state().ctm, paint, mode);
  }
}

template <InterpDevice D>
void fill_and_stroke_path(InterpContext& context, D& device, const InterpPath& path, FillRule rule) {
  InterpGraphicsState& gs = context.state();
  const bool combined = context.visible() && !path.empty() &&
                        (gs.stroke_alpha < 1 || gs.fill_alpha < 1 || gs.soft_mask ||
                         gs.blend_mode != InterpBlendMode::Normal || paints_pattern(gs, false) ||
                         paints_pattern(gs, true));
  if (!combined) {
    fill_path(context, device, path, rule);
    stroke_path(context, device, path);
    return;
  }
  auto mask = std::move(gs.soft_mask);
  const InterpBlendMode blend = gs.blend_mode;
  gs.soft_mask = nullptr;
  gs.blend_mode = InterpBlendMode::Normal;
  device.push_transparency_group(1.0F, mask.get(), blend);
  fill_path(context, device, path, rule);
  stroke_path(context, device, path);
  device.pop_transparency_group();
  InterpGraphicsState& after = context.state();
  after.soft_mask = std::move(mask);
  after.blend_mode = blend;
}

// Pushes a device-space clip, or records it as redundant.
template <InterpDevice D>
void push_device_clip(InterpContext& context, D& device, const InterpPath& clip, FillRule rule) {
  if (auto rect = path_as_rect(clip)) {
    const Rect top = context.clip_rect_count() > 0 ? context.clip_rect() : Rect{0, 0, 1, 1};
    if (clip_is_redundant(*rect, top)) {
      context.push_clip_flag(false, Rect{});
      return;
    }
  }
  device.push_clip(clip, rule);
  context.push_clip_flag(true, path_exact_bounds(clip).value_or(Rect{}));
}

template <InterpDevice D>
void apply_pending_clip(InterpContext& context, D& device) {
  const PendingClip pending = context.pending_clip;
  context.pending_clip = PendingClip::None;
  if (pending == PendingClip::None || context.path.empty()) return;
  const InterpPath& path = context.path;
  const Matrix& ctm = context.state().ctm;
  const auto box = path_control_bounds(path);
  if (!box) return;
  const bool zero_w = box->x1 - box->x0 == 0;
  const bool zero_h = box->y1 - box->y0 == 0;
  if (zero_w != zero_h) {
    push_device_clip(context, device, hairline_path(path, ctm), FillRule::NonZero);
    return;
  }
  push_device_clip(context, device, transform_path(path, ctm),
                   pending == PendingClip::EvenOdd ? FillRule::EvenOdd : FillRule::NonZero);
}

}  // namespace tovrin::interpret
