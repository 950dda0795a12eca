#include "tovrin-interpret/text.hpp"

#include <algorithm>

namespace tovrin::interpret {

namespace text_detail {

namespace {

// The font side of this library: the fonts `Tf` loads through the context's
// cache. Loading goes through the context, so only the per-font questions
// are answered here.
class BuiltinFontServices final : public InterpFontServices {
 public:
  FontHandle load_font(const syntax::SyntaxDict&) const override { return nullptr; }
  FontKind kind(const InterpFont& font) const override { return font.kind; }
  CharacterCode next_character_code(const InterpFont& font, std::span<const std::uint8_t> bytes) const override {
    const auto [code, length] = next_char_code(font, bytes, 0);
    return CharacterCode{code, static_cast<std::uint8_t>(std::clamp<std::uint32_t>(length, 1, 4))};
  }
  std::uint32_t code_to_glyph(const InterpFont& font, std::uint32_t code) const override {
    return font_code_to_glyph(font, code);
  }
  bool vertical(const InterpFont& font) const override { return font_is_vertical(font); }
  std::pair<double, double> displacement(const InterpFont& font, std::uint32_t code) const override {
    return vertical_origin_displacement(font, code);
  }
  Matrix font_matrix(const InterpFont& font) const override {
    if (font.kind == FontKind::Type3 && font.type3) return Matrix::from_array(font.type3->font_matrix);
    return Matrix::scale(0.001, 0.001);
  }
  GlyphAdvance glyph_advance(const InterpFont& font, CharacterCode code) const override {
    if (font.kind == FontKind::Type0 && font.cid) {
      const auto [w0, w1] = cid_glyph_advance(*font.cid, code.code);
      return GlyphAdvance{w0, w1};
    }
    return GlyphAdvance{glyph_width(font, code.code), 0};
  }
  std::optional<InterpPath> glyph_outline(const InterpFont& font, std::uint32_t glyph) const override {
    InterpPath outline = interpret::glyph_outline(font, glyph, 0);
    if (outline.elements.empty()) return std::nullopt;
    return outline;
  }
};

}  // namespace

const InterpFontServices* services(const InterpContext& context) {
  if (const InterpFontServices* own = context.settings().font_services.get()) return own;
  static const BuiltinFontServices builtin;
  return &builtin;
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
  const Matrix scaled{size * gs.horizontal_scaling / 100, 0, 0, size, 0, gs.rise};
  return fonts.font_matrix(font) * scaled;
}

void advance(InterpGraphicsState& gs, const InterpFontServices& fonts, const InterpFont& font, CharacterCode code) {
  const GlyphAdvance widths = fonts.glyph_advance(font, code);
  double spacing = gs.char_spacing;
  if (code.length == 1 && code.code == 32) spacing += gs.word_spacing;
  const double size = gs.font_size;
  double tx = 0;
  double ty = 0;
  if (fonts.vertical(font)) {
    ty = widths.w1 / 1000 * size + spacing;
  } else {
    tx = (widths.w0 / 1000 * size + spacing) * gs.horizontal_scaling / 100;
  }
  gs.text_matrix = Matrix::translate(tx, ty) * gs.text_matrix;
}

void add_clip_outline(InterpGraphicsState& gs, const InterpPath& outline, const Matrix& transform) {
  std::uint64_t points = 0;
  for (const PathElement& e : outline.elements) points += path_element_points(e.verb);
  if (gs.text_clip_points + points > InterpGraphicsState::max_text_clip_points) {
    run_limits().limit_flag = true;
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
  const double tx = vertical ? 0 : n / -1000 * size * gs.horizontal_scaling / 100;
  const double ty = vertical ? n / -1000 * size : 0;
  gs.text_matrix = Matrix::translate(tx, ty) * gs.text_matrix;
}

}  // namespace tovrin::interpret
