/*
 * Supplies the shared text state helpers: which font services apply, which font stands in when
 * none is set, how glyph space maps to text space, and how glyph outlines gather into a clip. They
 * read and update the context's current graphics state.
 */
#include "tovrin-interpret/text.hpp"

#include <algorithm>

namespace tovrin::interpret {

namespace text_detail {

const BuiltinFontServices& builtin_services() {
  static const BuiltinFontServices builtin;
  return builtin;
}

const InterpFontServices* services(const InterpContext& context) {
  if (const InterpFontServices* own = context.settings().font_services.get()) return own;
  return &builtin_services();
}

const InterpFont* ensure_font(InterpContext& context) {
  InterpGraphicsState& gs = context.state();
  if (gs.font) return gs.font.get();
  if (const InterpFontServices* own = context.settings().font_services.get()) {
    gs.font = own->default_font();
  } else {
    gs.font = fallback_font(context).font;
  }
  gs.font_is_default = gs.font != nullptr;
  return gs.font.get();
}

Matrix text_space_matrix(const InterpGraphicsState& gs, const InterpFontServices& fonts, const InterpFont& font) {
  const double size = gs.font_size;
  // Horizontal scaling is a percentage and affects x alone: size 12 at 50 gives factors 6 and 12.
  const Matrix scaled{size * gs.horizontal_scaling / 100, 0, 0, size, 0, gs.rise};
  return fonts.font_matrix(font) * scaled;
}

void add_clip_outline(RunLimits& limits, InterpGraphicsState& gs, const InterpPath& outline,
                      const Matrix& transform) {
  std::uint64_t points = 0;
  // Points are counted before anything is mapped, so an outline that would pass the cap is left
  // out whole and only raises the limit flag.
  for (const PathElement& e : outline.elements) points += path_element_points(e.verb);
  if (gs.text_clip_points + points > InterpGraphicsState::max_text_clip_points) {
    limits.limit_flag = true;
    return;
  }
  const InterpPath mapped = transform_path(outline, transform);
  gs.text_clip_path.elements.insert(gs.text_clip_path.elements.end(), mapped.elements.begin(), mapped.elements.end());
  gs.text_clip_points += points;
}

bool combined_case(const InterpGraphicsState& gs) {
  return gs.fill_alpha < 1 || gs.stroke_alpha < 1 || gs.soft_mask || gs.blend_mode != InterpBlendMode::Normal ||
         paints_pattern(gs, false) || paints_pattern(gs, true);
}

const InterpPaint& no_paint() {
  static const InterpPaint none;
  return none;
}

}  // namespace text_detail

void adjust_text_position(InterpContext& context, double n) {
  InterpGraphicsState& gs = context.state();
  const InterpFontServices* fonts = text_detail::services(context);
  const bool vertical = fonts && gs.font && fonts->vertical(*gs.font);
  const double size = gs.font_size;
  // Adjustments are thousandths of the font size and positive values move backwards: n = 250 at
  // size 12 and scaling 100 gives -3. Vertical fonts move along y and ignore horizontal scaling.
  const double tx = vertical ? 0 : n / -1000 * size * gs.horizontal_scaling / 100;
  const double ty = vertical ? n / -1000 * size : 0;
  gs.text_matrix = Matrix::translate(tx, ty) * gs.text_matrix;
}

}  // namespace tovrin::interpret
