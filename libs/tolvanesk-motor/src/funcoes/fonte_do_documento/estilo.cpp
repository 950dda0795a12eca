/*
 * Builds one TrueType face from the glyph images of a page, filling gaps from an optional
 * reference font. The traced table comes first; its heights are turned into scales, the scales
 * shape the bearings, and the bearings in turn give the word spaces. Placed, repaired and
 * synthesised glyphs gather in `ordem`, which is measured for the vertical metrics and then
 * written out. Wider word spaces become variants of the same glyph set. The stages feed one
 * another, so their order matters.
 */
#include "funcoes/fonte_do_documento/estilo.hpp"

#include "funcoes/fonte_do_documento/estilo_etapas.hpp"
#include "funcoes/fonte_do_documento/numeros.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace tolvanesk::motor {

double class_scale(const StyleScales& scales, char32_t ch) {
  switch (u_charType(static_cast<UChar32>(ch))) {
    case U_DECIMAL_DIGIT_NUMBER: return scales.digit;
    case U_UPPERCASE_LETTER: return scales.cap;
    case U_LOWERCASE_LETTER: return scales.x;
    // Punctuation, spaces and symbols have no height class of their own: with x 1.1 and cap 1.0
    // they get 1.05.
    default: return (scales.x + scales.cap) / 2;
  }
}

std::vector<GlyphContour> scale_outline(std::vector<GlyphContour> outline, double sx, double sy) {
  for (auto& contour : outline)
    for (auto& p : contour) {
      p.x *= sx;
      p.y *= sy;
    }
  return outline;
}

}  // namespace tolvanesk::motor

namespace tolvanesk::motor {

namespace {

// NaN fails the comparison, so an undefined height counts as missing, just like 0.
bool positive(double v) { return v > 0; }

}  // namespace

std::optional<FontFaceAnalysis> analyse_glyph_style(std::span<const GlyphRaster> rasters,
                                                    std::span<const GlyphPair> pairs, bool bold,
                                                    const ReferenceFont* reference, std::u32string_view needed) {
  // 1 to 4. Traced, checked, enough of them.
  if (rasters.empty()) return std::nullopt;
  TracedTable table = averaged_glyph_shapes(rasters, reference);
  check_glyph_heights(table);
  if (table.glyphs.size() < 3) return std::nullopt;

  // 5. Style measures.
  double xh = median_top_with_fallback(table, U"xvwzuynmr", U"acemnorsuvwxz");
  double ch = median_top_with_fallback(table, U"EFHILTZ", U"ABCDEFGHIJKLMNOPRSTUVWXYZ");
  if (!positive(ch)) ch = median_top_with_fallback(table, U"1234567890", U"ABCDEFGHIJKLMNOPRSTUVWXYZ");
  StyleScales scales;
  // A missing height is filled in from the other through the reference's proportions. Reference
  // heights are in em and traced ones in 1000ths, hence the factor: xh 520 against 0.5 gives 1.04,
  // and with a reference cap height of 0.7 a missing ch becomes 728.
  if (reference != nullptr) {
    if (!positive(xh) && positive(ch))
      xh = ch * reference->x_height / reference->cap_height;
    else if (!positive(ch) && positive(xh))
      ch = xh * reference->cap_height / reference->x_height;
    scales.x = positive(xh) ? xh / (reference->x_height * 1000) : 1.0;
    scales.cap = positive(ch) ? ch / (reference->cap_height * 1000) : scales.x;
  }
  {
    double td = median_top_of_set(table, U"0123456789");
    bool found = true;
    // A page with a single digit gives no median, so the first one found between 0 and 9 stands in
    // for it.
    if (td == 0 || std::isnan(td)) {
      found = false;
      for (const char32_t d : std::u32string_view(U"0123456789"))
        if (const TracedGlyph* g = table.find(d)) {
          td = g->top;
          found = true;
          break;
        }
    }
    scales.digit = scales.cap;
    if (reference != nullptr && found && td != 0 && !std::isnan(td))
      if (const auto zero = reference_outline(reference, U'0'); zero && !zero->empty()) {
        const GlyphBounds b = glyph_bounds(*zero);
        if (b.has_points && b.y_max != 0) scales.digit = td / b.y_max;
      }
  }
  if (reference != nullptr) {
    std::vector<double> ratios;
    for (const TracedGlyph& g : table.glyphs)
      if (const auto m = reference->glyph_metrics(static_cast<char32_t>(g.code))) {
        // The reference ink is brought to the document's height first, so the ratio holds only the
        // extra width: 0.5 em at 1.04 is 520 units, and a traced 546 gives 1.05. Inks of 20 units
        // or less would make the ratio unsteady.
        const double ref_ink = (m->ink_right - m->ink_left) * 1000 * class_scale(scales, static_cast<char32_t>(g.code));
        if (ref_ink > 20) {
          const double ratio = g.ink_width / ref_ink;
          if (std::isfinite(ratio)) ratios.push_back(ratio);
        }
      }
    if (ratios.size() >= 3) scales.width = std::clamp(median(ratios), 0.8, 1.25);
  }

  // 6, 7. Look-alikes out, bearings, the traced glyphs placed.
  remove_look_alikes(table, reference);
  const SideBearings bearings = fit_side_bearings(pairs, reference, scales);
  std::vector<BuiltGlyph> ordem;
  place_traced_glyphs(ordem, table, bearings, reference, scales);
  // 8 to 11. Colon, spaces, synthesis, digits.
  if (reference != nullptr) repair_colon(ordem, *reference, scales);
  const WordSpaces spaces = word_spaces(pairs, bearings, reference, scales);
  set_ordem_glyph(ordem, 0x20, {}, spaces.space);
  set_ordem_glyph(ordem, 0xA0, {}, spaces.space);
  if (reference != nullptr) synthesise_missing(ordem, table, *reference, scales, xh, ch, needed);
  equal_digit_advances(ordem, table);

  // 12. Vertical metrics, identifier, files.
  double ascender = reference != nullptr && reference->ascender && *reference->ascender != 0
                        ? *reference->ascender * 1000 * scales.cap
                        : 0;
  double descender = reference != nullptr && reference->descender && *reference->descender != 0
                         ? *reference->descender * 1000 * scales.x
                         : 0;
  // Glyphs that reach past the reference's figures widen the metrics; fmax and fmin pass over a
  // NaN operand.
  for (const BuiltGlyph& g : ordem) {
    const GlyphBounds b = glyph_bounds(g.contours);
    ascender = std::fmax(ascender, b.has_points ? b.y_max : 0);
    descender = std::fmin(descender, b.has_points ? b.y_min : 0);
  }
  ascender = round_half_up(std::fmax(ascender, 1));
  if (!(descender <= 0)) descender = 0;
  descender = round_half_up(descender);
  const double x_height = xh == 0 || std::isnan(xh) ? 500 : round_half_up(xh);
  const double cap_height = ch == 0 || std::isnan(ch) ? 700 : round_half_up(ch);

  FontFaceAnalysis out;
  TrueTypeFontInfo info{"Documento", ascender, descender, x_height, cap_height, bold, false};
  // The digest is taken from the written font, so the font has to be written before `ordem` is
  // moved away.
  out.base.resumo = base36_fnv(write_truetype_font(ordem, info));
  out.base.ordem = std::move(ordem);
  if (reference != nullptr) out.base.apoio = reference->name;
  out.base.metricas = {ascender, descender, x_height, cap_height};
  out.base.doDocumento = table.glyphs.size();
  out.base.negrito = bold;
  out.font = name_built_font(out.base, std::nullopt, spaces.space);
  std::vector<double> widths;
  for (const auto& [line, width] : spaces.line_widths) {
    // Lines of equal width share one variant. Exact comparison works since word_spaces rounds
    // widths to tens: 300, 320, 300 gives two variants and the indexes 0, 1, 0.
    const auto same = std::find(widths.begin(), widths.end(), width);
    std::uint64_t index = static_cast<std::uint64_t>(same - widths.begin());
    if (same == widths.end()) {
      widths.push_back(width);
      out.variants.push_back(name_built_font(out.base, std::nullopt, width));
    }
    out.line_variants.emplace_back(line, index);
  }
  return out;
}

}  // namespace tolvanesk::motor
