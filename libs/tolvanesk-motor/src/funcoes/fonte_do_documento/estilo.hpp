#pragma once

#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"
#include "funcoes/fonte_do_documento/truetype.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The records of the glyph style analysis: one analysed face, the traced
// glyph table, the style scales and the reference font through which the
// analysis reads a fallback font. Outlines and widths are in font units of a
// 1000-unit em, y up, baseline at 0.
namespace tolvanesk::motor {

// The analysis of one face: its glyph set, its main font file, the files of
// the same glyphs with wider word spaces, and which lines take which of them.
struct FontFaceAnalysis {
  BuiltFont base;
  BuiltFontFile font;
  std::vector<BuiltFontFile> variants;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> line_variants;  // line index, index into variants
};

// One entry of the traced glyph table.
struct TracedGlyph {
  std::uint32_t code = 0;
  std::vector<GlyphContour> outline;  // left ink edge near x = 0
  double ink_width = 0;               // median of the samples
  double top = 0;                     // largest and smallest y, points rounded half up
  double bottom = 0;
  friend bool operator==(const TracedGlyph&, const TracedGlyph&) = default;
};

// How much larger the document face is than the reference, in four respects;
// all 1 without a reference.
struct StyleScales {
  double x = 1;
  double cap = 1;
  double digit = 1;
  double width = 1;
  friend bool operator==(const StyleScales&, const StyleScales&) = default;
};

// The factor for a character by its general category: decimal digit, upper
// and lower-case letter; the mean of x and cap for anything else.
double class_scale(const StyleScales& scales, char32_t ch);

// Every point's x and y multiplied by sx and sy, on-curve flags kept.
std::vector<GlyphContour> scale_outline(std::vector<GlyphContour> outline, double sx, double sy);

// The reference font of a face: metrics the caller gives and the glyphs of
// a borrowed fallback font, which must outlive it. Everything is in em.
class ReferenceFont {
 public:
  ReferenceFont(const FallbackFont& font, std::string font_name, std::optional<double> ascent,
                std::optional<double> descent, double x, double cap)
      : ascender(ascent), descender(descent), name(std::move(font_name)), x_height(x), cap_height(cap), font_(&font) {}

  std::optional<double> ascender;
  std::optional<double> descender;
  std::string name;
  double x_height = 0;
  double cap_height = 0;

  // Advance, ink left and ink right of the character, when the font has it.
  std::optional<GlyphMetrics> glyph_metrics(char32_t ch) const { return fallback_glyph_metrics(*font_, ch); }
  std::optional<std::vector<GlyphContour>> glyph_outline(char32_t ch) const {
    return fallback_glyph_outline(*font_, ch);
  }

 private:
  const FallbackFont* font_;
};

// One face of the page's glyphs turned into a TrueType face: averaged and
// traced shapes, checks, measures, bearings, word spaces and the characters
// the page lacks from the reference: those of its repertoire and every
// character of `needed` (the texts of the face's lines). None when too few
// glyphs are usable.
std::optional<FontFaceAnalysis> analyse_glyph_style(std::span<const GlyphRaster> rasters,
                                                    std::span<const GlyphPair> pairs, bool bold,
                                                    const ReferenceFont* reference, std::u32string_view needed = {});

}  // namespace tolvanesk::motor
