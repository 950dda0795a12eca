#include "tolvanesk-motor/fuzz_entry.hpp"

#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/mod.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"

#include "base/utf8.hpp"
#include "fonts/sfnt_font.hpp"

#include <algorithm>
#include <cstdlib>

// The fuzz entry points of the document font readers and writer.
namespace tolvanesk::motor {

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

void read_fallback_font_for_testing(std::span<const std::uint8_t> bytes) {
  auto checked = check_fallback_font(bytes, "k", std::nullopt, std::nullopt, 0.5, 0.7);
  if (!checked) {
    check(checked.error().starts_with("a fonte de apoio") || checked.error().starts_with("o cmap"));
    return;
  }
  const FallbackFont& font = checked->font;
  // A map may cover every code point; the first few thousand characters
  // reach every glyph a fuzzed font can make.
  std::size_t budget = 4096;
  for (const auto& [code, glyph] : font.cmap) {
    if (budget-- == 0) break;
    const auto m = fallback_glyph_metrics(font, code);
    check(m.has_value() == (glyph != 0));
    if (m) check(!(m->ink_left > m->ink_right));
    const auto outline = fallback_glyph_outline(font, code);
    check(outline.has_value() == (glyph != 0 && glyph < font.advances.size()));
    if (!outline) continue;
    for (const GlyphContour& c : *outline) {
      check(c.size() >= 3 && c.front().on_curve);
      for (std::size_t i = 1; i < c.size(); ++i) check(c[i].on_curve || c[i - 1].on_curve);
    }
    check(fallback_glyph_outline(font, code) == outline);
  }
}

void read_built_font_for_testing(std::span<const std::uint8_t> bytes, std::string_view ordem) {
  std::u32string characters;
  for (std::size_t pos = 0; pos < ordem.size();) characters.push_back(base::decode_utf8_lossy(ordem, pos));
  const auto glyphs = read_built_font_glyphs(bytes, characters);
  if (!glyphs) return;
  check(glyphs->size() == characters.size());
  for (std::size_t i = 0; i < glyphs->size(); ++i) check((*glyphs)[i].code == characters[i]);
}

void write_font_for_testing(std::span<const std::uint8_t> bytes) {
  // The bytes as glyphs: code (2 bytes), advance (2), contour count (1), and
  // per contour a point count (1) and points of x (2), y (2) and a flag (1);
  // coordinates in quarters, so that rounding is exercised.
  std::size_t at = 0;
  auto take = [&](std::size_t n) -> std::optional<std::uint32_t> {
    if (bytes.size() - at < n) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v = (v << 8) | bytes[at++];
    return v;
  };
  auto quarter = [](std::uint32_t v) { return static_cast<std::int16_t>(v) / 4.0; };
  std::vector<BuiltGlyph> glyphs;
  while (glyphs.size() < 256) {
    const auto code = take(2), advance = take(2), contours = take(1);
    if (!code || !advance || !contours) break;
    BuiltGlyph g{*code, {}, quarter(*advance)};
    for (std::uint32_t c = 0; c < *contours % 5; ++c) {
      const auto count = take(1);
      if (!count) break;
      GlyphContour contour;
      for (std::uint32_t p = 0; p < *count % 17; ++p) {
        const auto x = take(2), y = take(2), flag = take(1);
        if (!x || !y || !flag) break;
        contour.push_back({quarter(*x), quarter(*y), (*flag & 1) != 0});
      }
      g.contours.push_back(std::move(contour));
    }
    glyphs.push_back(std::move(g));
  }
  const auto file = write_truetype_font(glyphs, {"Documento", 700, -200, 500, 700, (bytes.size() & 1) != 0, false});
  check(varnosta::fonts::SfntFont::parse(file).has_value());
  // What reads back: the first glyph of each code, points rounded half up,
  // no empty contour, no negative advance.
  std::vector<BuiltGlyph> expected;
  std::u32string ordem;
  for (const BuiltGlyph& g : glyphs) {
    if (g.code == 0xFFFF || ordem.find(static_cast<char32_t>(g.code)) != std::u32string::npos) continue;
    BuiltGlyph e{g.code, {}, std::max(0.0, round_half_up(g.advance))};
    for (const GlyphContour& c : g.contours) {
      if (c.empty()) continue;
      GlyphContour r;
      for (const OutlinePoint& p : c) r.push_back({round_half_up(p.x), round_half_up(p.y), p.on_curve});
      e.contours.push_back(std::move(r));
    }
    ordem.push_back(static_cast<char32_t>(g.code));
    expected.push_back(std::move(e));
  }
  const auto back = read_built_font_glyphs(file, ordem);
  check(back.has_value() && *back == expected);
}

}  // namespace tolvanesk::motor
