#pragma once

#include "tovrin-interpret/fonts.hpp"
#include "tovrin-interpret/painting.hpp"

#include "tovrin-syntax/object_reader.hpp"
#include "tovrin-syntax/typed_access.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

// Text showing: strings split into codes by the font, one glyph record per
// code handed to the device by the rendering mode, the text position
// advanced, and glyph outlines gathered for the clip at ET.
namespace tovrin::interpret {

// One code of a string and its byte length.
struct CharacterCode {
  std::uint32_t code = 0;
  std::uint8_t length = 1;
};

// The widths of a code in thousandths of text space: w0 across, w1 down
// (vertical writing only).
struct GlyphAdvance {
  double w0 = 0;
  double w1 = 0;
};

// The glyph record of one shown code.
struct InterpGlyph {
  FontHandle font;
  std::uint32_t code = 0;
  std::uint8_t code_length = 1;
  // 0 for a device that does not paint glyphs (see device_paints_glyphs)
  // outside the clipping modes: such a device looks it up when it needs it.
  std::uint32_t glyph_id = 0;
  // The code's Unicode text, when the font gives it (UTF-8).
  std::string unicode;
  // Glyph space to user space: the font matrix, size, scaling and rise,
  // then the text matrix (no CTM).
  Matrix transform;
  // In thousandths of the text size across the writing direction (before
  // horizontal scaling): the character spacing in force, which also moved
  // this glyph on from the one shown before it when that one was shown
  // with the same; and the numbers of the TJ array between the two
  // (positive apart), 0 for the first glyph of a string that is not in an
  // array after another. Both 0 in vertical writing. A reader of the text
  // tells letter spacing from word gaps by them.
  double spacing_before = 0;
  double adjustment_before = 0;
};

// What text showing asks of the font side. The settings carry one; without
// it no font is loaded and no text is shown.
class InterpFontServices {
 public:
  virtual ~InterpFontServices() = default;
  // None when the dictionary gives no usable font.
  virtual FontHandle load_font(const syntax::SyntaxDict& font_dict) const = 0;
  // The resolver's standard font 0, or none.
  virtual FontHandle default_font() const { return nullptr; }
  virtual FontKind kind(const InterpFont& font) const = 0;
  virtual bool vertical(const InterpFont&) const { return false; }
  // Glyph space to text space: 1/1000 but for Type 3 fonts.
  virtual Matrix font_matrix(const InterpFont&) const { return Matrix::scale(0.001, 0.001); }
  // The next code at the front of `bytes` (never empty); its length is at
  // least 1.
  virtual CharacterCode next_character_code(const InterpFont& font, std::span<const std::uint8_t> bytes) const = 0;
  virtual std::uint32_t code_to_glyph(const InterpFont& font, std::uint32_t code) const = 0;
  // The vertical-writing origin shift of a code, in glyph units.
  virtual std::pair<double, double> displacement(const InterpFont&, std::uint32_t) const { return {0, 0}; }
  // What the font side decodes to tell it is charged to `limits`, those of
  // the run showing the code.
  virtual GlyphAdvance glyph_advance(const InterpFont& font, CharacterCode code,
                                     const std::shared_ptr<RunLimits>& limits) const = 0;
  virtual std::string unicode(const InterpFont&, CharacterCode) const { return {}; }
  // The outline in glyph space, or none.
  virtual std::optional<InterpPath> glyph_outline(const InterpFont& font, std::uint32_t glyph) const = 0;
};

namespace text_detail {

// The font side of this library: the fonts `Tf` loads through the context's
// cache. Loading goes through the context, so only the per-font questions
// are answered here. Final, so that text showing calls it directly.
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
  GlyphAdvance glyph_advance(const InterpFont& font, CharacterCode code,
                             const std::shared_ptr<RunLimits>& limits) const override {
    if (font.kind == FontKind::Type0 && font.cid) {
      const auto [w0, w1] = cid_glyph_advance(*font.cid, code.code);
      return GlyphAdvance{w0, w1};
    }
    return GlyphAdvance{glyph_width(font, code.code, limits), 0};
  }
  std::optional<InterpPath> glyph_outline(const InterpFont& font, std::uint32_t glyph) const override {
    InterpPath outline = interpret::glyph_outline(font, glyph, 0);
    if (outline.elements.empty()) return std::nullopt;
    return outline;
  }
};

const BuiltinFontServices& builtin_services();
// The settings' font services, else the built-in ones.
const InterpFontServices* services(const InterpContext& context);
// The font of the state, the default font taken (and marked) when there is
// none; null when none is available.
const InterpFont* ensure_font(InterpContext& context);
// [size × scaling, 0, 0, size, 0, rise] after the font matrix.
Matrix text_space_matrix(const InterpGraphicsState& gs, const InterpFontServices& fonts, const InterpFont& font);
// Moves the text matrix of the context's state past one code, the font's
// writing direction known; the width is asked within the context's run.
template <typename Fonts>
void advance(InterpContext& context, const Fonts& fonts, const InterpFont& font, CharacterCode code, bool vertical) {
  InterpGraphicsState& gs = context.state();
  const GlyphAdvance widths = fonts.glyph_advance(font, code, context.shared_limits());
  double spacing = gs.char_spacing;
  if (code.length == 1 && code.code == 32) spacing += gs.word_spacing;
  const double size = gs.font_size;
  double tx = 0;
  double ty = 0;
  if (vertical) {
    ty = widths.w1 / 1000 * size + spacing;
  } else {
    tx = (widths.w0 / 1000 * size + spacing) * gs.horizontal_scaling / 100;
  }
  gs.text_matrix = Matrix::translate(tx, ty) * gs.text_matrix;
}
// Adds a glyph outline (glyph space) to the text clip path under the
// record's transform; past the point limit nothing is added and the limit
// flag of `limits` is set.
void add_clip_outline(RunLimits& limits, InterpGraphicsState& gs, const InterpPath& outline,
                      const Matrix& transform);
bool combined_case(const InterpGraphicsState& gs);
// The paint handed to a device that paints no glyphs.
const InterpPaint& no_paint();

}  // namespace text_detail

template <InterpDevice D>
void render_glyph(InterpContext& context, D& device, const InterpFontServices& fonts, const InterpGlyph& glyph,
                  const Matrix& full, bool type3) {
  InterpGraphicsState& gs = context.state();
  std::uint8_t mode = gs.render_mode;
  if (type3) mode = mode == 3 ? 3 : mode == 7 ? 7 : 0;
  using Paint = std::conditional_t<device_paints_glyphs<D>, InterpPaint, const InterpPaint&>;
  const auto paint = [&](bool stroke) -> Paint {
    if constexpr (device_paints_glyphs<D>) {
      return current_paint(context, stroke);
    } else {
      return text_detail::no_paint();
    }
  };
  switch (mode) {
    case 0:
    case 4: device.draw_glyph(glyph, full, paint(false), GlyphDrawMode::Fill); break;
    case 1:
    case 5: draw_stroked_glyph(device, glyph, full, paint(true), stroke_properties(gs)); break;
    case 2:
    case 6: {
      const InterpPaint& fill = paint(false);
      const InterpPaint& stroke = paint(true);
      if (!text_detail::combined_case(gs)) {
        device.draw_glyph_fill_stroke(glyph, full, fill, stroke, stroke_properties(gs));
        break;
      }
      auto mask = std::move(gs.soft_mask);
      const InterpBlendMode blend = gs.blend_mode;
      gs.soft_mask = nullptr;
      gs.blend_mode = InterpBlendMode::Normal;
      device.push_transparency_group(1.0F, mask.get(), blend);
      device.draw_glyph_fill_stroke(glyph, full, fill, stroke, stroke_properties(gs));
      device.pop_transparency_group();
      gs.soft_mask = std::move(mask);
      gs.blend_mode = blend;
      break;
    }
    case 3: device.draw_glyph(glyph, full, paint(false), GlyphDrawMode::Invisible); break;
    default: device.draw_glyph(glyph, full, paint(false), GlyphDrawMode::ClipOnly); break;
  }
  if (mode >= 4 && !type3) {
    if (gs.text_clip_points >= InterpGraphicsState::max_text_clip_points) {
      context.limits().limit_flag = true;
    } else if (auto outline = fonts.glyph_outline(*glyph.font, glyph.glyph_id)) {
      text_detail::add_clip_outline(context.limits(), gs, *outline, glyph.transform);
    }
  }
}

namespace text_detail {

// Where a string or TJ array stands between its glyphs, for the spacing
// fields of the glyph records.
struct ShownRun {
  bool after_glyph = false;  // a glyph of the run was shown
  double adjustment = 0;     // the array's numbers since, in thousandths (positive apart)
};

template <InterpDevice D, typename Fonts>
void show_string_with(InterpContext& context, D& device, std::span<const std::uint8_t> bytes, const Fonts* fonts,
                      ShownRun& run) {
  const InterpFont* font = text_detail::ensure_font(context);
  if (fonts == nullptr || font == nullptr) return;
  // A stand-in font draws nothing of a string with bytes past ASCII.
  bool draw = true;
  if (context.state().font_is_default) {
    for (std::uint8_t b : bytes) {
      if (b >= 0x80) draw = false;
    }
  }
  const bool type3 = fonts->kind(*font) == FontKind::Type3;
  // One record for the string's glyphs, and the text space of its size,
  // scaling and rise; a Type 3 glyph is drawn by content of its own, so
  // its font and text space are read again at each glyph.
  InterpGlyph glyph;
  glyph.font = context.state().font;
  const Matrix space = text_detail::text_space_matrix(context.state(), *fonts, *font);
  // The font's writing direction holds for the whole string; the built-in
  // services move a glyph's origin in vertical writing only.
  const bool vertical = fonts->vertical(*font);
  const bool moves_origin = !std::is_same_v<Fonts, BuiltinFontServices> || vertical;
  // Without an origin shift, a glyph's space up to its text matrix is the
  // same for the whole string (but for Type 3, whose space is read again).
  const Matrix unshifted = Matrix::translate(0, 0) * space;
  // The character spacing in thousandths of the size: the same for every
  // glyph of the string but a Type 3 one, whose own content runs between.
  const auto spacing_of = [](const InterpGraphicsState& gs) {
    const double size = gs.font_size;
    return size != 0 && std::isfinite(size) ? gs.char_spacing * 1000 / size : 0;
  };
  const double string_spacing = vertical || type3 ? 0 : spacing_of(context.state());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const CharacterCode code = fonts->next_character_code(*font, bytes.subspan(at));
    at += std::max<std::size_t>(code.length, 1);
    InterpGraphicsState& gs = context.state();
    if (draw && context.visible()) {
      glyph.code = code.code;
      glyph.code_length = code.length;
      const bool id = device_paints_glyphs<D> || gs.render_mode >= 4;
      glyph.glyph_id = id ? fonts->code_to_glyph(*font, code.code) : 0;
      // The built-in services give no text of their own.
      if constexpr (!std::is_same_v<Fonts, BuiltinFontServices>) glyph.unicode = fonts->unicode(*font, code);
      if (type3) glyph.font = gs.font;
      if (moves_origin || type3) {
        const auto [dx, dy] = moves_origin ? fonts->displacement(*font, code.code) : std::pair<double, double>(0, 0);
        const Matrix& text_space = type3 ? text_detail::text_space_matrix(gs, *fonts, *font) : space;
        glyph.transform = Matrix::translate(dx, dy) * text_space * gs.text_matrix;
      } else {
        glyph.transform = unshifted * gs.text_matrix;
      }
      if (!vertical) {
        glyph.spacing_before = type3 ? spacing_of(gs) : string_spacing;
        glyph.adjustment_before = run.after_glyph ? run.adjustment : 0;
      } else {
        glyph.spacing_before = 0;
        glyph.adjustment_before = 0;
      }
      const Matrix full = glyph.transform * gs.ctm;
      render_glyph(context, device, *fonts, glyph, full, type3);
    }
    run.after_glyph = true;
    run.adjustment = 0;
    text_detail::advance(context, *fonts, *font, code, vertical);
  }
}

}  // namespace text_detail

// Tj, ' and " and the strings of TJ: through the settings' font services,
// else the built-in ones called directly.
template <InterpDevice D>
void show_string(InterpContext& context, D& device, std::span<const std::uint8_t> bytes,
                 text_detail::ShownRun& run) {
  if (const InterpFontServices* own = context.settings().font_services.get()) {
    text_detail::show_string_with(context, device, bytes, own, run);
  } else {
    text_detail::show_string_with(context, device, bytes, &text_detail::builtin_services(), run);
  }
}
template <InterpDevice D>
void show_string(InterpContext& context, D& device, std::span<const std::uint8_t> bytes) {
  text_detail::ShownRun run;
  show_string(context, device, bytes, run);
}

// A number of TJ.
void adjust_text_position(InterpContext& context, double n);

// ET: the gathered outlines become a nonzero clip when they draw anything.
template <InterpDevice D>
void apply_text_clip(InterpContext& context, D& device) {
  InterpGraphicsState& gs = context.state();
  const bool draws = std::any_of(gs.text_clip_path.elements.begin(), gs.text_clip_path.elements.end(),
                                 [](const PathElement& e) { return e.verb != PathVerb::MoveTo; });
  if (draws) {
    const InterpPath clip = transform_path(gs.text_clip_path, gs.ctm);
    push_device_clip(context, device, clip, FillRule::NonZero);
  }
  InterpGraphicsState& after = context.state();
  after.text_clip_path.clear();
  after.text_clip_points = 0;
}

// TJ: strings shown, numbers move the position; other elements are
// passed over.
namespace text_detail {

// The element at the iterator when it is a string or a lone number (no
// second number after it that could make a reference), read and passed;
// false leaves the iterator where it was, for the general reader.
template <typename String, typename Number>
bool plain_array_element(syntax::SyntaxArrayIter& iter, String&& on_string, Number&& on_number) {
  syntax::SyntaxReader& reader = iter.reader;
  syntax::syntax_skip_whitespace_and_comments(reader);
  const std::size_t start = reader.position;
  if (start >= reader.data.size()) return false;
  const std::uint8_t c = reader.data[start];
  const auto number_start = [](std::uint8_t b) { return (b >= '0' && b <= '9') || b == '+' || b == '-' || b == '.'; };
  if (c == '(' || (c == '<' && start + 1 < reader.data.size() && reader.data[start + 1] != '<')) {
    if (auto string = syntax::syntax_read_string(reader, iter.array.context)) {
      on_string(string->bytes.bytes());
      return true;
    }
  } else if (number_start(c)) {
    if (auto number = syntax::syntax_parse_number(reader)) {
      syntax::SyntaxReader look = reader;
      syntax::syntax_skip_whitespace_and_comments(look);
      if (look.position >= look.data.size() || !number_start(look.data[look.position])) {
        on_number(number->as_double());
        return true;
      }
    }
  }
  reader.position = start;
  return false;
}

}  // namespace text_detail

template <InterpDevice D>
void show_text_array(InterpContext& context, D& device, const syntax::SyntaxArray& array) {
  syntax::SyntaxArrayIter iter(array);
  text_detail::ShownRun run;
  const auto number = [&](double n) {
    adjust_text_position(context, n);
    if (std::isfinite(n)) run.adjustment -= n;
  };
  for (;;) {
    // Nearly every element is a string or a number: read as such, without
    // the general reader's object for each.
    if (text_detail::plain_array_element(
            iter, [&](std::span<const std::uint8_t> bytes) { show_string(context, device, bytes, run); }, number)) {
      continue;
    }
    syntax::TypedTarget<syntax::SyntaxObject> element;
    if (!syntax::syntax_array_next_into(iter, element)) break;
    if (!element.value) continue;
    if (const auto* s = element.value->as_string()) {
      show_string(context, device, s->bytes.bytes(), run);
    } else if (const auto* n = element.value->as_number()) {
      number(n->as_double());
    }
  }
}

}  // namespace tovrin::interpret
