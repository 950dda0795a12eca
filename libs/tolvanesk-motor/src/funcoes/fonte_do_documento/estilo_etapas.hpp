#pragma once

#include "funcoes/fonte_do_documento/apoio.hpp"
#include "funcoes/fonte_do_documento/contorno.hpp"
#include "funcoes/fonte_do_documento/estilo.hpp"
#include "funcoes/fonte_do_documento/imagem.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// The stages of the glyph style analysis of one face: averaged and traced
// glyph shapes, their checks, side bearings and word spaces, repairs and
// synthesis from the reference font.
namespace tolvanesk::motor {

// The traced glyphs of the page, in the order their characters first
// appear, with how many samples the page showed of each character.
struct TracedTable {
  std::vector<TracedGlyph> glyphs;
  U32Map<std::uint64_t> samples;
  const TracedGlyph* find(char32_t ch) const;
  void remove(char32_t ch);
};

// One template canvas: W × H coverage values, row-major.
struct Template {
  std::vector<float> values;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The iso level that keeps the template's inked area, within [0.3, 0.6].
double template_level(const Template& canvas);
// Closed loops of the level's iso-line, ink on the right of travel (y down),
// in canvas positions.
std::vector<std::vector<CanvasPoint>> template_loops(const Template& canvas, double level);

// Stage 2: the samples of each character averaged, contoured and traced.
TracedTable averaged_glyph_shapes(std::span<const GlyphRaster> rasters, const ReferenceFont* reference);

// Shoelace areas of the contours; outer ones share the sign of the largest.
std::size_t count_outer_contours(std::span<const GlyphContour> outline);
std::size_t count_hole_contours(std::span<const GlyphContour> outline);

// The median top of the set's characters present (NaN under two of them).
double median_top_of_set(const TracedTable& table, std::u32string_view set);
// For each character of the text, the top of its first traced glyph, kept
// when it is neither 0 nor NaN; characters without a glyph give nothing.
std::vector<double> char_values_from_table(std::u32string_view text, const TracedTable& table);
// The median of the non-zero tops of the first set, else of the second.
double median_top_with_fallback(const TracedTable& table, std::u32string_view first, std::u32string_view second);

// Stage 3: digits and capitals that do not stand on the baseline or reach
// their kind's height leave the table.
void check_glyph_heights(TracedTable& table);
// Cells of 20 units filled inside the outline, row 0 at y0.
std::vector<float> rasterise_outline_cells(std::span<const GlyphContour> outline, double x0, double y0, double cell,
                                           std::int64_t columns, std::int64_t rows);
// Correlation of the two outlines on a coarse common grid; 0 without points.
double outline_similarity(std::span<const GlyphContour> a, std::span<const GlyphContour> b);
// Stage 6: of two characters of one kind that trace alike, one leaves.
void remove_look_alikes(TracedTable& table, const ReferenceFont* reference);

struct SideBearings {
  U32Map<double> left;
  U32Map<double> right;
};
std::pair<double, double> reference_side_bearings(const ReferenceFont* reference, const StyleScales& scales,
                                                  char32_t ch);
SideBearings fit_side_bearings(std::span<const GlyphPair> pairs, const ReferenceFont* reference,
                               const StyleScales& scales);
// Stage 7: the traced glyphs placed at their bearings, into `ordem`.
void place_traced_glyphs(std::vector<BuiltGlyph>& ordem, const TracedTable& table, const SideBearings& bearings,
                         const ReferenceFont* reference, const StyleScales& scales);
struct WordSpaces {
  double space = 0;
  std::vector<std::pair<std::uint64_t, double>> line_widths;  // line index, its wider space
};
// Stage 9: the word space of the face and the wider spaces of single lines.
WordSpaces word_spaces(std::span<const GlyphPair> pairs, const SideBearings& bearings, const ReferenceFont* reference,
                       const StyleScales& scales);

// The contours whose measure (in step with them) is at least 0.15 × the
// largest; the shorter list bounds the walk.
std::vector<GlyphContour> keep_large_contours(std::span<const GlyphContour> contours, std::span<const double> measures,
                                              double largest);
// Stage 8: a colon of one traced dot made whole.
void repair_colon(std::vector<BuiltGlyph>& ordem, const ReferenceFont& reference, const StyleScales& scales);
// Stage 10: the repertoire's missing characters from the reference, and
// then every other character of the lines' texts (`needed`) that no trace
// gave: a letter seen too rarely or too small to trace still has a glyph.
void synthesise_missing(std::vector<BuiltGlyph>& ordem, const TracedTable& table, const ReferenceFont& reference,
                        const StyleScales& scales, double xh, double ch, std::u32string_view needed = {});
// Stage 11: one advance for digits that are evidently tabular.
void equal_digit_advances(std::vector<BuiltGlyph>& ordem, const TracedTable& table);

// The reference outline of the character in font units.
std::optional<std::vector<GlyphContour>> reference_outline(const ReferenceFont* reference, char32_t ch);
std::vector<GlyphContour> shift_outline(std::vector<GlyphContour> outline, double dx, double dy);

}  // namespace tolvanesk::motor
